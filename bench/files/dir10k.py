import os
d = "/tmp/orv-bench-dir-py-%d" % os.getpid()
os.mkdir(d)
for i in range(10000):
    open("%s/f%d" % (d, i), "w").close()
n = 0
for k in range(20):
    n = len(os.listdir(d)) + 2
print(n)
for i in range(10000):
    os.unlink("%s/f%d" % (d, i))
os.rmdir(d)
