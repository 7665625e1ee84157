// Natural Php statements, each in its smallest form.
$hits = 0;
for ($i = 0; $i < 3; $i++) {
  for ($j = 0; $j < 3; $j++) {
    if ($j == 1) continue 2;
    if ($i == 2) break 2;
    $hits += 1;
  }
}
$hits
//=> 2

// $a[] = x appends.
$a = [];
$a[] = 1;
$a[] = 2;
$a[0] += 10;
$a
//=> [11 2]
