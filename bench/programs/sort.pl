use strict; use warnings;
my $n = $ARGV[0] // 300000;
my ($x, @a) = (42);
for (1 .. $n) { $x = ($x * 1103515245 + 12345) % 2147483648; push @a, $x; }
@a = sort { $a <=> $b } @a;
print "$a[0] $a[int($n / 2)] $a[$n - 1]\n";
