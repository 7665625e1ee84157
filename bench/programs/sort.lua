local n = tonumber(arg[1] or 300000)
local x, a = 42, {}
for i = 1, n do
  x = (x * 1103515245 + 12345) % 2147483648
  a[i] = x
end
table.sort(a)
print(a[1] .. " " .. a[n // 2 + 1] .. " " .. a[n])
