# Natural CoffeeScript statements, each in its smallest form.
k = 0
k += 1 until k >= 3
k
#=> 3

word = (v) ->
  unless v == 3
    "other"
  else
    "three"
list(word(k), word(1))
#=> ("three" "other")

a = 1
b = 2
[a, b] = [b, a]
list(a, b)
#=> (2 1)
