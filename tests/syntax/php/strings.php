<?php
// Building strings in while loops with `.` and `.=`.
$line = "";
$n = 0;
while ($n < 4) {
    $line .= "ab";
    $n++;
}
$line ?>
//=> "abababab"

<?php
$countdown = "";
$i = 3;
while ($i > 0) {
    $countdown = $countdown . $i . " ";
    $i--;
}
$countdown .= "go";
$countdown
//=> "3 2 1 go"
