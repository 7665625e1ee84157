import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
text = "\n".join("%d,%d,%d,name%d" % (i, i * 7 % 1000, i % 13, i % 100) for i in range(n))
total = 0
out = []
for line in text.split("\n"):
    f = line.split(",")
    total = (total + int(f[1]) * int(f[2]) + int(f[0])) % 1000003
    out.append(f[3] + ";" + f[0])
print(total, len("\n".join(out)))
