local n = tonumber(arg[1] or 10000000)
local s = 0
for i = 0, n - 1 do s = (s + i * i % 7) % 1000003 end
print(s)
