use strict; use warnings;
my $n = $ARGV[0] // 300000;
my $s = "";
for my $i (0 .. $n - 1) { $s .= "," if $i; $s .= $i; }
print length($s), "\n";
