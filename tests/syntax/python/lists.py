# A list built in a loop, summed, sorted and searched.
scores = []
for n in [7, 3, 9, 1]:
    push(n * 2, scores, -1)
scores
#=> [14 6 18 2]

total = 0
for s in scores:
    total += s
total
#=> 40

sort(scores)
#=> [2 6 14 18]

def position(items, wanted):
    i = 0
    for item in items:
        if item == wanted:
            return i
        i += 1
    return -1

list(position(scores, 14), position(scores, 5))
#=> (2 -1)
