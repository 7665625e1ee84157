import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 10000000
s = 0
for i in range(n):
    s = (s + i * i % 7) % 1000003
print(s)
