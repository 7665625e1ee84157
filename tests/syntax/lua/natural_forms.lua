-- Natural Lua statements, each in its smallest form.
local t = {10, 20, 30}
local s = 0
for i, v in ipairs(t) do
  if v == 20 then goto continue end
  s = s + v + i
  ::continue::
end
s
--=> 42

local a, b = 1, 2
a, b = b, a
list(a, b)
--=> (2 1)

local n = 0
repeat
  n = n + 1
  if n == 2 then break end
until n > 5
n
--=> 2
