(setq n (if (> (length $main-args) 2) (int (nth 2 $main-args)) 1000000))
__JS
class Shape() {
  function initialize(w) { this.w = w }
  function prototype.area() { return this.w * this.w }
  function prototype.scale(k) { return this.area() * k }
}
class Rect(Shape) {
  function initialize(w, h) { this.w = w; this.h = h }
  function prototype.area() { return this.w * this.h }
}
a = new Shape(3);
b = new Rect(2, 5);
s = 0;
for (i = 0; i < n; i = i + 1) {
  if (i % 2 == 0) { s = (s + a.scale(i % 7)) % 1000003 } else { s = (s + b.scale(i % 5)) % 1000003 }
}
println(s);
exit()
