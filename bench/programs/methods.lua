local Shape = {}
Shape.__index = Shape
function Shape.new(w) return setmetatable({w = w}, Shape) end
function Shape:area() return self.w * self.w end
function Shape:scale(k) return self:area() * k end

local Rect = setmetatable({}, {__index = Shape})
Rect.__index = Rect
function Rect.new(w, h) return setmetatable({w = w, h = h}, Rect) end
function Rect:area() return self.w * self.h end

local n = tonumber(arg[1]) or 1000000
local a, b = Shape.new(3), Rect.new(2, 5)
local s = 0
for i = 0, n - 1 do
  if i % 2 == 0 then s = (s + a:scale(i % 7)) % 1000003
  else s = (s + b:scale(i % 5)) % 1000003 end
end
print(s)
