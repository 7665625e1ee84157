use strict;
use warnings;

my $n = @ARGV ? $ARGV[0] : 200000;
my $text = join("\n", map { sprintf("%d,%d,%d,name%d", $_, $_ * 7 % 1000, $_ % 13, $_ % 100) } 0 .. $n - 1);
my $total = 0;
my @out;
for my $line (split /\n/, $text) {
  my @f = split /,/, $line;
  $total = ($total + $f[1] * $f[2] + $f[0]) % 1000003;
  push @out, "$f[3];$f[0]";
}
print "$total ", length(join("\n", @out)), "\n";
