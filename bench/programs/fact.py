import sys
if hasattr(sys, "set_int_max_str_digits"): sys.set_int_max_str_digits(0)
n = int(sys.argv[1]) if len(sys.argv) > 1 else 3000
f = 1
for i in range(2, n + 1):
    f *= i
print(len(str(f)))
