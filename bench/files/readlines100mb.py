import os
p = "/tmp/orv-bench-lines-py-%d" % os.getpid()
with open(p, "wb") as f:
    f.write(b"a line of some fifty bytes of text, give or take.\n" * 2000000)
n = 0
with open(p, "rb") as f:
    for line in f:
        n += 1
os.unlink(p)
print(n)
