# Lists, strings, objects and loops working together.
def total(xs):
    s = 0
    for x in xs:
        s = s + x
    return s

nums = [3, 1, 4, 1, 5]
total(nums)
#=> 14

words = list("x", "y")
out = ""
for w in words:
    out = out + w + "-"
out
#=> "x-y-"

def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)
fib(10)
#=> 55

hits = 0
i = 0
while True:
    i = i + 1
    if i % 3 == 0:
        continue
    if i > 10:
        break
    hits = hits + 1
hits
#=> 7

point = {"x": 1, "y": 2}
point.x + point.y
#=> 3

s = "n: " + string(1 + 2)
s
#=> "n: 3"

neg = -5
list(neg * -1, 7 % 3, 2 ** 3, not True)
#=> (5 1 8.0 nil)

def adder(n):
    def plus(x):
        return x + n
    return plus
add5 = adder(5)
add5(1)
#=> 6

text = 'say "hi"\n'
length(text)
#=> 9
