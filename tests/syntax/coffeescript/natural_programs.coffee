# Natural CoffeeScript programs: recursion, nested loops, a branch chain.
fib = (n) ->
  return n if n < 2
  fib(n - 1) + fib(n - 2)

hanoi = (n, src, dst, via) ->
  if n == 0 then 0 else hanoi(n - 1, src, via, dst) + 1 + hanoi(n - 1, via, dst, src)

list(fib(15), hanoi(5, "a", "c", "b"))
#=> (610 31)

###
Pairs below the diagonal, stopping at the first row that reaches 4.
###
pairs = 0
for i in [0, 1, 2, 3, 4, 5]
  break if i == 4
  for j in [0, 1, 2, 3, 4, 5]
    continue if j == i
    break if j > i
    pairs += 1
pairs
#=> 6

grade = (score) ->
  # early returns down the chain
  if score >= 90
    return "A"
  else if score >= 80
    return "B"
  else if score >= 70
    return "C"
  "F"

list(grade(95), grade(85), grade(72), grade(10))
#=> ("A" "B" "C" "F")
