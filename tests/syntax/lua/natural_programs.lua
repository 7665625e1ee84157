-- Natural Lua programs: recursion, nested loops, a branch chain.
local function fib(n)
  if n < 2 then
    return n
  end
  return fib(n - 1) + fib(n - 2)
end

local function hanoi(n, src, dst, via)
  if n == 0 then return 0 end
  return hanoi(n - 1, src, via, dst) + 1 + hanoi(n - 1, via, dst, src)
end

list(fib(15), hanoi(5, "a", "c", "b"))
--=> (610 31)

--[[ Pairs below the diagonal, stopping at the first row
     that reaches 4. ]]
local pairs = 0
for i = 0, 5 do
  if i == 4 then break end
  for j = 0, 5 do
    if j == i then goto continue end
    if j > i then break end
    pairs = pairs + 1
    ::continue::
  end
end
pairs
--=> 6

local function grade(score)
  -- early returns down the chain
  if score >= 90 then
    return "A"
  elseif score >= 80 then
    return "B"
  elseif score >= 70 then
    return "C"
  end
  return "F"
end

list(grade(95), grade(85), grade(72), grade(10))
--=> ("A" "B" "C" "F")
