import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
h = {}
for i in range(n):
    h["k" + str(i)] = i
hits = 0
total = 0
for j in range(2 * n):
    v = h.get("k" + str(j))
    if v is not None:
        hits += 1
        total = (total + v) % 1000003
print(hits, total)
