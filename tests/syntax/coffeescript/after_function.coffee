# A line after a multi-line function starts a statement of its own.
f = (n) ->
  n * 2
for n in [1, 2, 3]
  println(f(n))
#-> 2
#-> 4
#-> 6
#=> 6

classify = (n) ->
  if n < 0
    "neg"
  else if n == 0
    "zero"
  else
    "pos"
for v in [-1, 0, 5]
  println(classify(v))
#-> neg
#-> zero
#-> pos
#=> "pos"

# a modifier on the same line still applies
println(x) for x in [7, 8]
#-> 7
#-> 8
#=> 8
