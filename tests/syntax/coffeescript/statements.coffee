# A small program: recursion, loops, a conditional, a default parameter, output.
fact = (n) ->
  if n < 2
    1
  else
    n * fact(n - 1)

greet = (name, greeting = "Hello") ->
  string(greeting, ", ", name, "!")

total = 0
for i in sequence(1, 4)
  total += fact(i)
println greet("Coffee")
println greet("you", "Hi")
total
#-> Hello, Coffee!
#-> Hi, you!
#=> 33

kind = (v) ->
  switch v
    when 1 then "one"
    when 2, 3 then "few"
    else "many"
list(kind(1), kind(3), kind(9))
#=> ("one" "few" "many")
