local n = tonumber(arg[1] or 200000)
local h = {}
for i = 0, n - 1 do h["k" .. i] = i end
local hits, total = 0, 0
for j = 0, 2 * n - 1 do
  local v = h["k" .. j]
  if v then hits = hits + 1; total = (total + v) % 1000003 end
end
print(hits .. " " .. total)
