-- A small program: recursion, loops, a conditional, a default parameter, output.
local function fact(n)
  if n < 2 then
    return 1
  end
  return n * fact(n - 1)
end

function greet(name, greeting = "Hello")
  return string(greeting, ", ", name, "!")
end

local total = 0
for i = 1, 4 do
  total = total + fact(i)
end
println(greet("Lua"))
println(greet("you", "Hi"))
total
---> Hello, Lua!
---> Hi, you!
--=> 33

-- counting down with a step, elseif, a while loop across lines
local s = ""
for i = 5, 1, -2 do s = string(s, i) end
s
--=> "531"

function sign(x)
  if x < 0 then return "neg" elseif x == 0 then return "zero" else return "pos" end
end
list(sign(-1), sign(0), sign(3))
--=> ("neg" "zero" "pos")

local n = 0
while n < 10 do
  n = n + 3
end
n
--=> 12

local sum = 0
for x in list(1, 2, 3) do sum = sum + x end
sum
--=> 6
