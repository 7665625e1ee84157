def build():
    s = ""
    for i in range(1000000):
        s += "x"
    return s
print(len(build()))
