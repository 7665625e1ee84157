import sys
def build(n):
    s = ""
    for i in range(n):
        if i:
            s += ","
        s += str(i)
    return s
print(len(build(int(sys.argv[1]) if len(sys.argv) > 1 else 300000)))
