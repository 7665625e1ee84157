// Objects, closures, conditional expressions and string building.
function makeCounter() {
  var n = 0;
  return function () { n = n + 1; return n; };
}
var next = makeCounter();
next();
next()
//=> 2

var p = {x: 3, y: 4};
p.x * p.x + p.y * p.y
//=> 25

function grade(s) { return s >= 90 ? "A" : s >= 80 ? "B" : "C"; }
list(grade(95), grade(85), grade(10))
//=> ("A" "B" "C")

var label = "total: " + (2 + 3);
label
//=> "total: 5"

var parts = "";
var i = 10;
do {
  parts = parts + i + ",";
  i -= 4;
} while (i > 0);
parts
//=> "10,6,2,"

var flags = !(1 > 2) && (3 >= 3 || false);
flags
//=> true

var q = `(a b);
q
//=> (a b)
