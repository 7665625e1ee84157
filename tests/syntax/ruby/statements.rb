# A small program: recursion, loops, a conditional, a default parameter, output.
def fact(n)
  if n < 2
    1
  else
    n * fact(n - 1)
  end
end

def greet(name, greeting = "Hello")
  string(greeting, ", ", name, "!")
end

total = 0
for i in sequence(1, 4)
  total += fact(i)
end
println greet("Ruby")
println greet("you", "Hi")
total
#-> Hello, Ruby!
#-> Hi, you!
#=> 33

def kind(v)
  case v
  when 1 then "one"
  when 2, 3 then "few"
  else "many"
  end
end
list(kind(1), kind(3), kind(9))
#=> ("one" "few" "many")

# statement modifiers
x = 0
x += 1 while x < 5
y = 1 if x == 5
list(x, y)
#=> (5 1)

if x > 3 then z = "big" elsif x > 1 then z = "mid" else z = "small" end
z
#=> "big"
