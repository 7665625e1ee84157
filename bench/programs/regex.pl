use strict; use warnings;
my $n = $ARGV[0] // 100000;
my $text = join "", map { "item$_: value=" . ($_ * 3) . "\n" } 0 .. $n - 1;
my ($count, $total) = (0, 0);
while ($text =~ /(\w+): value=(\d+)/g) { $count++; $total = ($total + length($1) + $2) % 1000003; }
print "$count $total\n";
