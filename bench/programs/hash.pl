use strict; use warnings;
my $n = $ARGV[0] // 200000;
my %h;
$h{"k$_"} = $_ for 0 .. $n - 1;
my ($hits, $total) = (0, 0);
for my $j (0 .. 2 * $n - 1) {
  my $v = $h{"k$j"};
  if (defined $v) { $hits++; $total = ($total + $v) % 1000003; }
}
print "$hits $total\n";
