# Blocks of statements, string building, case with ranges of values.
def describe(n)
  case n
  when 0 then "none"
  when 1, 2 then "some"
  else "many"
  end
end
list(describe(0), describe(2), describe(9))
#=> ("none" "some" "many")

acc = ""
i = 0
until_done = false
while !until_done
  acc = acc + "." 
  i += 1
  until_done = i >= 3
end
acc
#=> "..."

def power(b, e = 2)
  r = 1
  k = 0
  while k < e
    r = r * b
    k += 1
  end
  r
end
list(power(3), power(2, 5))
#=> (9 32)

x = 7
y = x > 5 ? "high" : "low"
y
#=> "high"

s = string("v", 1 + 2)
s
#=> "v3"
