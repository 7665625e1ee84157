import sys
sys.set_int_max_str_digits(0)
f = 1
for i in range(1, 1001):
    f = f * i
print(len(str(f)))
