-- Tables, nested functions, repeat and numeric loops.
local t = {a = 1, b = 2}
t.a + t.b
--=> 3

local function clamp(v, lo, hi)
  if v < lo then return lo elseif v > hi then return hi end
  return v
end
list(clamp(-3, 0, 9), clamp(4, 0, 9), clamp(12, 0, 9))
--=> (0 4 9)

local n = 0
repeat
  n = n + 2
until n >= 7
n
--=> 8

local out = ""
for i = 3, 1, -1 do
  out = string(out, i)
end
out
--=> "321"

local msg = "sum: " + (1 + 2)
msg
--=> "sum: 3"

local ok = not (1 > 2) and (2 ~= 3)
ok
--=> true
