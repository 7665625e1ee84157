# Building strings in while loops with `.` and `.=`; string comparison with `eq`.
my $line = "";
my $n = 0;
while ($n < 4) {
    $line .= "ab";
    $n++;
}
$line
#=> "abababab"

my $countdown = "";
my $i = 3;
while ($i > 0) {
    $countdown = $countdown . $i . " ";
    $i--;
}
$countdown .= "go";
$countdown eq "3 2 1 go"
#=> true

=pod

The loop above counts down; documentation like this is skipped.

=cut

my $word = "";
while ($word ne "aaa") {
    $word .= "a";
}
$word
#=> "aaa"
