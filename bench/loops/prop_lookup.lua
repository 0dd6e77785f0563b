-- n lookups in a table of size entries, every key in turn; prints the sum
-- of the values found.  lua5.4 prop_lookup.lua N SIZE
local n, size = tonumber(arg[1]), tonumber(arg[2])
local p = {}
local keys = {}
for i = 1, size do
  local k = "k" .. i
  p[k] = i % 100
  keys[i] = k
end
local total = 0
for i = 1, n do
  total = total + p[keys[i % size + 1]]
end
print(total)
