import sys
from functools import reduce

n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
k = 3
xs = list(range(n))
ys = list(map(lambda x: (x * k) % 1000, xs))
zs = list(filter(lambda y: y % 2 == 0, ys))
print(len(zs), reduce(lambda a, b: (a + b) % 1000003, zs, 0))
