use strict; use warnings; no warnings 'recursion';
sub tak { my ($x, $y, $z) = @_; return $y < $x ? tak(tak($x - 1, $y, $z), tak($y - 1, $z, $x), tak($z - 1, $x, $y)) : $z; }
my $n = $ARGV[0] // 24;
print tak($n, int($n * 2 / 3), int($n / 3)), "\n";
