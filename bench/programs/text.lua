local n = tonumber(arg[1]) or 200000
local lines = {}
for i = 0, n - 1 do
  lines[#lines + 1] = string.format("%d,%d,%d,name%d", i, i * 7 % 1000, i % 13, i % 100)
end
local text = table.concat(lines, "\n")
local total, out = 0, {}
for line in string.gmatch(text, "[^\n]+") do
  local f = {}
  for field in string.gmatch(line, "[^,]+") do f[#f + 1] = field end
  total = (total + tonumber(f[2]) * tonumber(f[3]) + tonumber(f[1])) % 1000003
  out[#out + 1] = f[4] .. ";" .. f[1]
end
print(total .. " " .. #table.concat(out, "\n"))
