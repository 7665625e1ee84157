use strict; use warnings; use Math::BigInt;
my $n = $ARGV[0] // 3000;
my $f = Math::BigInt->new(1);
$f->bmul($_) for 2 .. $n;
print length($f->bstr()), "\n";
