import time
n = 0
for i in range(1000000):
    n += len(time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(i)))
print(n)
