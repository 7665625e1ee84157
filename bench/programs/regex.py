import re, sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
text = "".join("item%d: value=%d\n" % (i, i * 3) for i in range(n))
count = 0
total = 0
for m in re.finditer(r"(\w+): value=(\d+)", text):
    count += 1
    total = (total + len(m.group(1)) + int(m.group(2))) % 1000003
print(count, total)
