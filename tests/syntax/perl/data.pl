# Subs, foreach with last, string building in a while loop.
sub maxOf(a, b) {
  if (a > b) { return a; }
  return b;
}
maxOf(3, 9)
#=> 9

my $found = -1;
my $pos = 0;
foreach my $v (4, 8, 15, 16) {
  if ($v > 10) { $found = $pos; last; }
  $pos++;
}
$found
#=> 2

my $str = "x";
my $k = 0;
while ($k < 3) { $str = string($str, "y"); $k++; }
$str
#=> "xyyy"

my $odd = 0;
foreach my $w (1, 2, 3, 4, 5) {
  next if $w % 2 == 0;
  $odd += $w;
}
$odd
#=> 9
