# Natural Perl statements, each in its smallest form.
sub total {
  my ($a, $b) = @_;
  return $a + $b;
}
sub double {
  my $n = shift;
  return $n * 2;
}
list(total(2, 3), double(4))
#=> (5 8)

my @xs = (1, 2, 3, 4, 5);
my $sum = 0;
foreach (@xs) {
  next if $_ == 2;
  last unless $_ < 4;
  $sum += $_;
}
$sum
#=> 4

my $passes = 0;
for (@xs) { $passes += 1; }
$passes
#=> 5

my $hits = 0;
OUTER: for my $i (1, 2, 3) {
  for my $j (1, 2, 3) {
    next OUTER if $j == 2;
    last OUTER if $i == 3;
    $hits += 10 * $i + $j;
  }
}
$hits
#=> 32

my $k = 0;
until ($k >= 3) { $k += 1; }
$k += 10 unless $k == 0;
$k
#=> 13

my ($p, $q) = (1, 2);
($p, $q) = ($q, $p);
list($p, $q)
#=> (2 1)

# $ys[i] is an element of @ys; 0 is true.
my @ys = (3, 4);
$ys[0] = 7;
my $zero = 0;
my $seen = "false";
unless ($zero) { $seen = "no"; } else { $seen = "yes"; }
list($ys[0], $ys[-1], $seen)
#=> (7 4 "yes")
