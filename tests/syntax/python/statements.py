# A small program: recursion, loops, a conditional, a default parameter, output.
def fact(n):
    if n < 2:
        return 1
    return n * fact(n - 1)

def greet(name, greeting="Hello"):
    return string(greeting, ", ", name, "!")

total = 0
for i in sequence(1, 4):
    total += fact(i)
println(greet("Python"))
println(greet("you", "Hi"))
total
#-> Hello, Python!
#-> Hi, you!
#=> 33

# nested blocks closed by one dedent, elif and else
def sign(x):
    if x < 0:
        return "neg"
    elif x == 0:
        return "zero"
    else:
        if x > 100:
            return "big"
        return "pos"

list(sign(-2), sign(0), sign(5), sign(500))
#=> ("neg" "zero" "pos" "big")

# while with continue and break
n = 0
odd = 0
while True:
    n += 1
    if n > 9:
        break
    if n % 2 == 0:
        continue
    odd += n
odd
#=> 25

# single-line bodies
def double(x): return x * 2
r = 0
if r == 0: r = double(21)
r
#=> 42
