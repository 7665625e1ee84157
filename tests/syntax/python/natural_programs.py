# Natural Python programs: recursion, nested loops, a branch chain.
def fib(n):
    """The n-th Fibonacci number."""
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)

def hanoi(n, src, dst, via):
    if n == 0:
        return 0
    return hanoi(n - 1, src, via, dst) + 1 + hanoi(n - 1, via, dst, src)

list(fib(15), hanoi(5, "a", "c", "b"))
#=> (610 31)

pairs = 0
for i in [0, 1, 2, 3, 4, 5]:
    if i == 4:
        break
    for j in [0, 1, 2, 3, 4, 5]:
        if j == i:
            continue
        if j > i:
            break
        pairs += 1
pairs
#=> 6

def grade(score):
    # early returns down the chain
    if score >= 90:
        return "A"
    elif score >= 80:
        return "B"
    elif score >= 70:
        return "C"
    return "F"  # everything else

list(grade(95), grade(85), grade(72), grade(10))
#=> ("A" "B" "C" "F")
