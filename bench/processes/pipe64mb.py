# 64 MB through a pipe to a child that counts them
import os
import subprocess
r, w = os.pipe()
child = subprocess.Popen(["wc", "-c"], stdin=r, stdout=subprocess.PIPE)
os.close(r)
chunk = b"x" * 65536
for i in range(1024):
    os.write(w, chunk)
os.close(w)
print(child.stdout.read().decode().strip())
child.wait()
