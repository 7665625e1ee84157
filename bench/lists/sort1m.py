import random
random.seed(3)
a = [random.randrange(1000000000) for _ in range(1000000)]
a.sort()
print(len(a))
