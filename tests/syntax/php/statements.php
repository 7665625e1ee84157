// A small program: recursion, loops, a conditional, a default parameter, output.
function fact($n) {
  if ($n < 2) { return 1; }
  return $n * fact($n - 1);
}
function greet($name, $greeting = "Hello") {
  return string($greeting, ", ", $name, "!");
}
$total = 0;
foreach (sequence(1, 4) as $i) {
  $total += fact($i);
}
println(greet("Php"));
println(greet("you", "Hi"));
$total
//-> Hello, Php!
//-> Hi, you!
//=> 33

$k = 0;
while ($k < 3) { $k++; }
$k
//=> 3
