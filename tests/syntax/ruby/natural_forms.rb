# Natural Ruby statements, each in its smallest form.
n = 0
xs = [1, 2, 3, 4, 5]
xs.each do |x|
  next if x == 2
  break if x > 3
  n += x
end
n
#=> 4

s = 0
xs.each {|x| s += x }
s
#=> 15

s = 0
xs.each { |x| s += x * 2 }
s
#=> 30

k = 0
until k >= 3
  k += 1
end
k += 10 unless k == 0
k
#=> 13

w = ""
reps = 3
reps.times do |i|
  w = string(w, i)
end
w
#=> "012"

def check(v)
  unless v > 0
    return "low"
  else
    return "high"
  end
end
list(check(0), check(5))
#=> ("low" "high")

a, b = 1, 2
a, b = b, a
list(a, b)
#=> (2 1)

at = nil
xs.each_with_index do |x, i|
  at = i if x == 3
end
at
#=> 2

# A program's own names win over built-in names; the built-in stays
# reachable as GLOBAL.name.
def count(xs)
  n = 0
  xs.each do |x|
    n += 1
  end
  n
end
def twice(list)
  list * 2
end
gcd = 5
list(count([7, 8, 9]), twice(4), gcd, GLOBAL.gcd(12, 18))
#=> (3 8 5 6)

# Iterators on a literal, a range and a number.
s = 0
[4, 5].each do |y|
  s += y
end
(1..3).each { |k| s += k * 10 }
3.times do |i|
  s += i
end
s
#=> 72
