local function map(f, t) local r = {} for i = 1, #t do r[i] = f(t[i]) end return r end
local function filter(f, t) local r, n = {}, 0 for i = 1, #t do if f(t[i]) then n = n + 1 r[n] = t[i] end end return r end
local function reduce(f, t, acc) for i = 1, #t do acc = f(acc, t[i]) end return acc end

local n = tonumber(arg[1]) or 1000000
local k = 3
local xs = {}
for i = 1, n do xs[i] = i - 1 end
local ys = map(function(x) return (x * k) % 1000 end, xs)
local zs = filter(function(y) return y % 2 == 0 end, ys)
print(#zs .. " " .. reduce(function(a, b) return (a + b) % 1000003 end, zs, 0))
