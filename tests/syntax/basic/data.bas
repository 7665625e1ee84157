' Functions, select case, do loops and string building.
function sign(n)
  if n < 0 then
    return "neg"
  elseif n = 0 then
    return "zero"
  else
    return "pos"
  end if
end function
list(sign(-1), sign(0), sign(2))
'=> ("neg" "zero" "pos")

function size(n)
  select case n
    case 1
      return "one"
    case 2, 3
      return "few"
    case else
      return "many"
  end select
end function
list(size(1), size(3), size(8))
'=> ("one" "few" "many")

k = 0
do while k < 5
  k = k + 2
loop
k
'=> 6

s = ""
for i = 10 to 1 step -3
  s = string(s, i, " ")
next
s
'=> "10 7 4 1 "
