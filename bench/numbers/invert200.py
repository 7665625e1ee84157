import random
random.seed(7)
n = 200
m = [[200.0 if i == j else random.random() for j in range(n)] for i in range(n)]
# Gauss-Jordan with partial pivoting
a = [row[:] + [1.0 if i == j else 0.0 for j in range(n)] for i, row in enumerate(m)]
for c in range(n):
    p = max(range(c, n), key=lambda r: abs(a[r][c]))
    a[c], a[p] = a[p], a[c]
    pv = a[c][c]
    a[c] = [v / pv for v in a[c]]
    for r in range(n):
        if r != c:
            f = a[r][c]
            if f:
                ar, ac = a[r], a[c]
                a[r] = [x - f * y for x, y in zip(ar, ac)]
print(len(a))
