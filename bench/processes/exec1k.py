import subprocess
n = 0
for i in range(1000):
    subprocess.run("true", shell=True, stdout=subprocess.PIPE)
    n += 1
print(n)
