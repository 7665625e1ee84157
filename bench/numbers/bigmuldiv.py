import sys
sys.set_int_max_str_digits(0)
a = int("7" * 100000)
b = int("3" * 50000)
p = a * b
q = a // b
print(len(str(p)), len(str(q)))
