import sys


class Shape:
    def __init__(self, w):
        self.w = w

    def area(self):
        return self.w * self.w

    def scale(self, k):
        return self.area() * k


class Rect(Shape):
    def __init__(self, w, h):
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h


n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
a = Shape(3)
b = Rect(2, 5)
s = 0
for i in range(n):
    if i % 2 == 0:
        s = (s + a.scale(i % 7)) % 1000003
    else:
        s = (s + b.scale(i % 5)) % 1000003
print(s)
