-- n calls of a function of two arguments; prints the sum they built.
-- lua5.4 handler_call.lua N
local function addTo(a, b)
  return a + b
end

local n = tonumber(arg[1])
local x = 0
for _ = 1, n do
  x = addTo(x, 1)
end
print(x)
