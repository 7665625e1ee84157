# Classes, methods and new
class Counter:
    def initialize(start=0):
        self.n = start
    def prototype.bump(k):
        self.n = self.n + k
        return self.n

c = new Counter(5)
c.bump(2)
c.bump(3)
#=> 10
