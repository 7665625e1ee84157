// Functions, while with continue and string joins.
function evens($limit) {
  $out = "";
  $n = 0;
  while ($n < $limit) {
    $n++;
    if ($n % 2 == 1) continue;
    $out = string($out, $n);
  }
  return $out;
}
evens(7)
//=> "246"

$m = 3;
$m *= 4;
$m
//=> 12
