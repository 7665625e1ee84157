// Classes, methods and new
class Counter() {
  function initialize(start = 0) { this.n = start }
  function prototype.bump(k) { this.n = this.n + k; return this.n }
}
c = new Counter(5);
c.bump(2);
c.bump(3)
//=> 10
d = new Counter();
list(c.n, d.n)
//=> (10 0)
