// A small program: recursion, loops, a conditional, a default parameter, output.
#define LIMIT 4
function fact(n) {
  if (n < 2) return 1;
  return n * fact(n - 1);
}
function greet(name, greeting = "Hello") {
  return string(greeting, ", ", name, "!");
}
total = 0;
for (i = 1; i <= LIMIT; i++) {
  total += fact(i);
}
println(greet("C"));
println(greet("you", "Hi"));
total;
//-> Hello, C!
//-> Hi, you!
//=> 33

// case bodies run to the next label; the for-in test stays in the header
function kind(v) {
  switch (v) {
    case 1:
      r = "one";
      r = string(r, "!");
      break;
    default:
      r = "other";
  }
  return r;
}
list(kind(1), kind(2));
//=> ("one!" "other")

sum = 0;
for (j = 0; j < 3; j++) { sum += j; }
for (x in list(10, 20)) { sum += x; }
sum;
//=> 33

// a statement needs its semicolon
x = 1
y = 2;
//!> 20
