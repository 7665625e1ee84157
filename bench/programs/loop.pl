use strict; use warnings;
my $n = $ARGV[0] // 10000000;
my $s = 0;
for my $i (0 .. $n - 1) { $s = ($s + $i * $i % 7) % 1000003; }
print "$s\n";
