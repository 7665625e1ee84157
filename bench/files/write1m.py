import os
p = "/tmp/orv-bench-write-py-%d" % os.getpid()
with open(p, "w") as f:
    for i in range(1000000):
        f.write("a line written one at a time\n")
print(os.stat(p).st_size)
os.unlink(p)
