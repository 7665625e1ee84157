# Functions as values, nested blocks and loops over lists.
square = (x) -> x * x
twice = (f, v) ->
  f(f(v))
twice(square, 3)
#=> 81

evens = 0
for n in [1, 2, 3, 4, 5, 6]
  if n % 2 == 0
    evens = evens + 1
  else
    evens = evens + 0
evens
#=> 3

i = 0
total = 0
while i < 4
  i = i + 1
  continue if i == 2
  total = total + i
total
#=> 8

label = "n=" + (2 * 3)
label
#=> "n=6"
