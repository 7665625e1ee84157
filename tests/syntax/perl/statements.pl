# A small program: recursion, loops, a conditional, a default parameter, output.
sub fact(n) {
  if (n < 2) { return 1; }
  return n * fact(n - 1);
}
sub greet(name, greeting = "Hello") {
  return string(greeting, ", ", name, "!");
}
my $total = 0;
for (my $i = 1; $i <= 4; $i++) {
  $total += fact($i);
}
println(greet("Perl"));
println(greet("you", "Hi"));
$total
#-> Hello, Perl!
#-> Hi, you!
#=> 33

my $s = 0;
foreach ($x, list(1, 2, 3)) { $s += $x; }
$s
#=> 6

my $t = 0;
foreach my $y (1, 2, 3) { $t += $y; }
for my $z (list(10, 20)) { $t += $z; }
$t
#=> 36
