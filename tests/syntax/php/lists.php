<?php
// An array built in a loop, summed, sorted and searched.
$scores = [];
for ($n = 1; $n <= 4; $n++) {
    push($n * 3 % 7, $scores, -1);
}
$scores
//=> [3 6 2 5]

$total = 0;
foreach ($scores as $s) {
    $total += $s;
}
$total
//=> 16

sort($scores)
//=> [2 3 5 6]

function position($items, $wanted) {
    $i = 0;
    foreach ($items as $item) {
        if ($item == $wanted) {
            return $i;
        }
        $i++;
    }
    return -1;
}
list(position($scores, 5), position($scores, 4))
//=> (2 -1)
