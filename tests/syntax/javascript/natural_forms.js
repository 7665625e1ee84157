// Natural JavaScript statements, each in its smallest form.
let hits = 0;
outer: for (let i = 0; i < 3; i++) {
  for (let j = 0; j < 3; j++) {
    if (j == 1) continue outer;
    if (i == 2) break outer;
    hits += 1;
  }
}
hits
//=> 2

let a = 1, b = 2;
[a, b] = [b, a];
list(a, b)
//=> (2 1)

let n = 0;
while (true) {
  n++;
  if (n > 4) break;
}
n
//=> 5

// name[i] indexes lists, vectors and strings from 0, negative from the end.
let xs = [10, 20, 30];
let word = "abc";
let at = 1;
list(xs[0], xs[at], xs[-1], xs[3], word[1], word[-1])
//=> (10 20 30 nil "b" "c")

xs[1] = 5;
xs[-1] += 1;
word[0] = "X";
list(xs, word)
//=> ([10 5 31] "Xbc")

xs[7] = 1;
//!> 64

// On an object it stays member lookup.
let o = {a: 1};
o["a"]
//=> 1
