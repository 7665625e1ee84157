import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 300000
x = 42
a = []
for i in range(n):
    x = (x * 1103515245 + 12345) % 2147483648
    a.append(x)
a.sort()
print(a[0], a[n // 2], a[n - 1])
