import subprocess
n = 0
for i in range(1000):
    if subprocess.run("true", shell=True, stdout=subprocess.PIPE).returncode == 0:
        n += 1
print(n)
