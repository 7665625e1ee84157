# A list built in a loop, summed, sorted and searched.
my $scores = [];
for (my $n = 1; $n <= 4; $n++) {
    push($n * 3 % 7, $scores, -1);
}
$scores
#=> [3 6 2 5]

my $total = 0;
foreach my $s ($scores) {
    $total += $s;
}
$total
#=> 16

sort($scores)
#=> [2 3 5 6]

my $names = ["pear", "fig", "apple"];
my $found = "none";
foreach my $name ($names) {
    if ($name eq "fig") {
        $found = $name;
    }
}
$found
#=> "fig"
