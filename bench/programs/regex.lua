-- Lua patterns stand in for regular expressions.
local n = tonumber(arg[1] or 100000)
local t = {}
for i = 0, n - 1 do t[#t + 1] = "item" .. i .. ": value=" .. (i * 3) .. "\n" end
local text = table.concat(t)
local count, total = 0, 0
for name, num in text:gmatch("(%w+): value=(%d+)") do
  count = count + 1
  total = (total + #name + tonumber(num)) % 1000003
end
print(count .. " " .. total)
