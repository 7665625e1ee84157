l = list(range(1, 100001))
s = 0
for i in range(100000):
    s += l[i]
print(s)
