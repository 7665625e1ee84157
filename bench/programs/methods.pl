use strict;
use warnings;

package Shape;
sub new { my ($class, $w) = @_; return bless { w => $w }, $class }
sub area { my $self = shift; return $self->{w} * $self->{w} }
sub scale { my ($self, $k) = @_; return $self->area() * $k }

package Rect;
our @ISA = ('Shape');
sub new { my ($class, $w, $h) = @_; return bless { w => $w, h => $h }, $class }
sub area { my $self = shift; return $self->{w} * $self->{h} }

package main;
my $n = @ARGV ? $ARGV[0] : 1000000;
my $a = Shape->new(3);
my $b = Rect->new(2, 5);
my $s = 0;
for my $i (0 .. $n - 1) {
  if ($i % 2 == 0) { $s = ($s + $a->scale($i % 7)) % 1000003 }
  else { $s = ($s + $b->scale($i % 5)) % 1000003 }
}
print "$s\n";
