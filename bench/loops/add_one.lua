-- n additions; prints the sum.  lua5.4 add_one.lua N
local n = tonumber(arg[1])
local x = 0
for _ = 1, n do
  x = x + 1
end
print(x)
