a = list(range(1000000))
b = list(range(0, 1000000, 2))
sb = set(b)
print(len([x for x in a if x in sb]))
