' A small program: recursion, loops, a conditional, a default parameter, output.
function fact(n)
  if n < 2 then
    return 1
  end if
  return n * fact(n - 1)
end function

sub greet(name, greeting = "Hello")
  println(string(greeting, ", ", name, "!"))
end sub

dim total = 0
for i = 1 to 4
  total = total + fact(i)
next i
greet("Basic")
greet("you", "Hi")
total
'-> Hello, Basic!
'-> Hi, you!
'=> 33

dim s = ""
for i = 10 to 1 step -3
  s = string(s, i, " ")
next
s
'=> "10 7 4 1 "

function kind(v)
  select case v
  case 1
    return "one"
  case 2, 3
    return "few"
  case else
    return "many"
  end select
end function
list(kind(1), kind(3), kind(9))
'=> ("one" "few" "many")

dim k = 0
do
  k = k + 1
loop while k < 3
dim w = 0
while w < 4
  w = w + 1
loop
if k = 3 then k = 30 else k = 0
list(k, w)
'=> (30 4)
