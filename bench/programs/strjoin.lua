local n = tonumber(arg[1] or 300000)
local t = {}
for i = 0, n - 1 do t[#t + 1] = tostring(i) end
print(#table.concat(t, ","))
