# A list built over a range, summed, sorted and searched.
squares = []
for i in 1..4
  push(i * i, squares, -1)
end
squares
#=> [1 4 9 16]

total = 0
for s in squares
  total += s
end
for i in 0...3
  total += 100
end
total
#=> 330

words = ["pear", "fig", "apple"]
sort(words)
#=> ["apple" "fig" "pear"]

def position(items, wanted)
  i = 0
  for item in items
    return i if item == wanted
    i += 1
  end
  -1
end

list(position(words, "fig"), position(words, "kiwi"))
#=> (1 -1)
