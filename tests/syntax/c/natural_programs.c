// Natural C programs: recursion, nested loops, a branch chain (functions
// written with the dialect's `function`, variables untyped).
function fib(n) {
  if (n < 2) return n;
  return fib(n - 1) + fib(n - 2);
}
function hanoi(n, src, dst, via) {
  if (n == 0) return 0;
  return hanoi(n - 1, src, via, dst) + 1 + hanoi(n - 1, via, dst, src);
}
list(fib(15), hanoi(5, 1, 3, 2));
//=> (610 31)

/* Pairs below the diagonal, stopping at the first row that reaches 4. */
pairs = 0;
for (i = 0; i < 6; i++) {
  if (i == 4) break;
  for (j = 0; j < 6; j++) {
    if (j == i) continue;
    if (j > i) break;
    pairs++;
  }
}
pairs;
//=> 6

function grade(score) {
  // early returns down the chain
  if (score >= 90) {
    return "A";
  } else if (score >= 80) {
    return "B";
  } else if (score >= 70) {
    return "C";
  }
  return "F"; /* everything else */
}
list(grade(95), grade(85), grade(72), grade(10));
//=> ("A" "B" "C" "F")
