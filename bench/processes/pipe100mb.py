import os, subprocess
block = b"0123456789abcdef" * 4096
r, w = os.pipe()
with open(os.devnull, "wb") as null:
    p = subprocess.Popen(["cat"], stdin=r, stdout=null)
os.close(r)
for i in range(1600):
    os.write(w, block)
os.close(w)
p.wait()
print(1600 * len(block))
