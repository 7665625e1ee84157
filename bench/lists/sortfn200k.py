import functools, random
random.seed(3)
a = [random.randrange(1000000000) for _ in range(200000)]
a.sort(key=functools.cmp_to_key(lambda x, y: (x < y) - (x > y)))
print(len(a))
