-- The written counted loop beside the natural one.
local s = ""
for i = 0; i < 3; i = i + 1 do s = string(s, i) end
for i = 0, 2 do s = string(s, i) end
s
--=> "012012"

local n = 0
for i = 10; i > 0; i = i - 4 do
  n = n + i
end
n
--=> 18

-- A name with `:` and a loop left with break.
function util:twice(v)
  return v * 2
end
util:twice(4)
--=> 8
local k = 0
while true do
  k = k + 1
  if k > 4 then break end
end
k
--=> 5
