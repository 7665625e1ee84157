# Natural Perl programs: recursion, nested loops, a branch chain.
sub fib {
  my $n = shift;
  return $n if $n < 2;
  return fib($n - 1) + fib($n - 2);
}
sub hanoi {
  my ($n, $src, $dst, $via) = @_;
  return 0 if $n == 0;
  return hanoi($n - 1, $src, $via, $dst) + 1 + hanoi($n - 1, $via, $dst, $src);
}
list(fib(15), hanoi(5, "a", "c", "b"))
#=> (610 31)

# Pairs below the diagonal, stopping at the first row that reaches 4.
my $pairs = 0;
for my $i (0, 1, 2, 3, 4, 5) {
  last if $i == 4;
  for my $j (0, 1, 2, 3, 4, 5) {
    next if $j == $i;
    last if $j > $i;
    $pairs++;
  }
}
$pairs
#=> 6

sub grade {
  my ($score) = @_;
  # early returns down the chain
  if ($score >= 90) {
    return "A";
  } elsif ($score >= 80) {
    return "B";
  } elsif ($score >= 70) {
    return "C";
  }
  return "F";
}
list(grade(95), grade(85), grade(72), grade(10))
#=> ("A" "B" "C" "F")
