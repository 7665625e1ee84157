-- A table built in a counted loop, measured with `#`, sorted and searched.
local scores = list()
for n = 1, 4 do
  push(n * 3 % 7, scores, -1)
end
scores
--=> (3 6 2 5)
#scores
--=> 4

local sorted = sort({3, 6, 2, 5})
sorted
--=> [2 3 5 6]

local function position(items, wanted)
  local i = 0
  while i < #items do
    if nth(i, items) == wanted then
      return i
    end
    i = i + 1
  end
  return -1
end
list(position(sorted, 5), position(sorted, 4))
--=> (2 -1)
