import sys
def tak(x, y, z):
    if y < x:
        return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
    return z
n = int(sys.argv[1]) if len(sys.argv) > 1 else 24
print(tak(n, n * 2 // 3, n // 3))
