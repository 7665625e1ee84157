# Natural Python statements, each in its smallest form.
a, b = 0, 1
for i in [1, 2, 3, 4, 5]:
    a, b = b, a + b
list(a, b)
#=> (5 8)

seen = nil
for i, v in enumerate([5, 6]):
    seen = list(i, v)
seen
#=> (1 6)

xs = list(1, 2, 3)
xs[-1] = 9
list(xs[0], xs[-1], xs)
#=> (1 9 (1 2 9))

def count(xs):
    total = 0
    for x in xs:
        total += 1
    return total

list(count([7, 8]), count([]))
#=> (2 0)
