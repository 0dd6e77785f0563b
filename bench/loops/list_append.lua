-- n appends to a list; prints its length.  lua5.4 list_append.lua N
local n = tonumber(arg[1])
local items = {}
for i = 1, n do
  items[#items + 1] = i
end
print(#items)
