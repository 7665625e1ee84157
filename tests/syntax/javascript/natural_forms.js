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
