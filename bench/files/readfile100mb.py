import os
p = "/tmp/orv-bench-file-py-%d" % os.getpid()
with open(p, "wb") as f:
    f.write(b"0123456789" * 10000000)
with open(p, "rb") as f:
    print(len(f.read()))
os.unlink(p)
