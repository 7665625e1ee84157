# A list built over a range, summed, sorted and searched.
squares = []
for i in [1..4]
  push(i * i, squares, -1)
squares
#=> [1 4 9 16]

total = 0
for s in squares
  total += s
for i in [0...3]
  total += 100
total
#=> 330

words = ["pear", "fig", "apple"]
sort(words)
#=> ["apple" "fig" "pear"]

position = (items, wanted) ->
  i = 0
  for item in items
    if item == wanted
      return i
    i += 1
  -1

list(position(words, "fig"), position(words, "kiwi"))
#=> (1 -1)
