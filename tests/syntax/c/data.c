// Counters, nested loops with break, conditional expressions.
function countPairs(n) {
  var pairs = 0;
  for (i = 0; i < n; i++) {
    for (j = 0; j < n; j++) {
      if (j > i) break;
      pairs++;
    }
  }
  return pairs;
}
countPairs(4);
//=> 10

function pick(a, b) { return a > b ? a - b : b - a; }
list(pick(9, 4), pick(2, 7));
//=> (5 5)

var text = "v" + (1 + 1);
text;
//=> "v2"
