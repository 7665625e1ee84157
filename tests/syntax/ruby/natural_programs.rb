# Natural Ruby programs: recursion, nested loops, a branch chain.
def fib(n)
  return n if n < 2
  fib(n - 1) + fib(n - 2)
end

def hanoi(n, src, dst, via)
  return 0 if n == 0
  hanoi(n - 1, src, via, dst) + 1 + hanoi(n - 1, via, dst, src)
end

list(fib(15), hanoi(5, "a", "c", "b"))
#=> (610 31)

=begin
Pairs below the diagonal, stopping at the first row that reaches 4.
=end
pairs = 0
rows = [0, 1, 2, 3, 4, 5]
rows.each do |i|
  break if i == 4
  rows.each do |j|
    next if j == i
    break if j > i
    pairs += 1
  end
end
pairs
#=> 6

def grade(score)
  # early returns down the chain
  if score >= 90
    return "A"
  elsif score >= 80
    return "B"
  elsif score >= 70
    return "C"
  end
  "F"
end

list(grade(95), grade(85), grade(72), grade(10))
#=> ("A" "B" "C" "F")
