// A small program: recursion, loops, a conditional, a default parameter, output.
function fact(n) {
  if (n < 2) return 1;
  return n * fact(n - 1);
}
function greet(name, greeting = "Hello") {
  return string(greeting, ", ", name, "!");
}
var total = 0;
for (var i = 1; i <= 4; i++) {
  total += fact(i);
}
println(greet("JS"));
println(greet("you", "Hi"));
total
//-> Hello, JS!
//-> Hi, you!
//=> 33

// else-if chains and switch with fall-through and break
function sign(x) {
  if (x < 0) { return "neg" }
  else if (x == 0) { return "zero" }
  else { return "pos" }
}
list(sign(-2), sign(0), sign(5))
//=> ("neg" "zero" "pos")

function kind(v) {
  var r = "";
  switch (v) {
    case 1:
      r = "one";
      break;
    case 2:
      r = "two";
    default:
      r = string(r, "+");
  }
  return r;
}
list(kind(1), kind(2), kind(7))
//=> ("one" "two+" "+")

function size(v) {
  switch (v) {
    case 1: return "one";
    case 2, 3: return "few";
    default: return "many";
  }
}
list(size(1), size(3), size(9))
//=> ("one" "few" "many")

// while, do-while, continue, break, for-in
var n = 0, odd = 0;
while (n < 10) {
  n++;
  if (n % 2 == 0) continue;
  odd += n;
}
odd
//=> 25

var k = 10;
do { k++ } while (k < 5);
k
//=> 11

var seen = 0;
for (x in list(5, 6, 7)) {
  if (x == 7) break;
  seen += x;
}
seen
//=> 11

var s = 0;
for (var j = 0; j < 5; j++) { if (j == 2) continue; s += j }
s
//=> 8

// let binds for its block only
var a = 1;
let (a = 10, b = 2) { a + b }
//=> 12
a
//=> 1

// statement modifiers
var m = 0;
m += 1 while (m < 3);
m
//=> 3
