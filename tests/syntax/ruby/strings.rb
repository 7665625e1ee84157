# Building strings in while loops.
line = ""
n = 0
while n < 4
  line += "ab"
  n += 1
end
line
#=> "abababab"

countdown = ""
i = 3
while i > 0
  countdown += "#{i} "
  i -= 1
end
countdown += "go"
countdown
#=> "3 2 1 go"
