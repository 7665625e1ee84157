-- Building strings in while loops with `..`, and `#` for their length.
local line = ""
local n = 0
while n < 5 do
  line = line .. "*"
  n = n + 1
end
line
--=> "*****"

local countdown = ""
local i = 3
while i > 0 do
  countdown = countdown .. i .. " "
  i = i - 1
end
countdown = countdown .. "go"
countdown
--=> "3 2 1 go"
#countdown
--=> 8
