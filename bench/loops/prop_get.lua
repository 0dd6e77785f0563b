-- n lookups of k50 in a table of 100 entries; prints their sum.
-- lua5.4 prop_get.lua N
local n = tonumber(arg[1])
local p = {}
for i = 1, 100 do
  p["k" .. i] = i
end
local total = 0
for _ = 1, n do
  total = total + p.k50
end
print(total)
