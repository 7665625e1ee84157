use strict;
use warnings;
use List::Util qw(reduce);

my $n = @ARGV ? $ARGV[0] : 1000000;
my $k = 3;
my @xs = (0 .. $n - 1);
my @ys = map { ($_ * $k) % 1000 } @xs;
my @zs = grep { $_ % 2 == 0 } @ys;
my $total = reduce { ($a + $b) % 1000003 } 0, @zs;
print scalar(@zs), " $total\n";
