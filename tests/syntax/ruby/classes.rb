# Classes, methods and new
class Counter
  def initialize(start = 0)
    this.n = start
  end
  def prototype.bump(k)
    this.n = this.n + k
  end
end
c = new Counter(5)
c.bump(2)
c.bump(3)
#=> 10
