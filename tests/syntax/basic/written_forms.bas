' The written counted loop beside the natural one.
s = ""
for i = 0; i < 3; i = i + 1
  s = string(s, i)
next
for i = 0 to 2
  s = string(s, i)
next
s
'=> "012012"
