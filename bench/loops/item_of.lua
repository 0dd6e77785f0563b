-- Every item of a string of n items ("1,2,3,..."), split once and taken by
-- index as a Lua program would; prints the sum of their lengths.
-- lua5.4 item_of.lua N
local n = tonumber(arg[1])
local parts = {}
for i = 1, n do
  parts[i] = tostring(i)
end
local s = table.concat(parts, ",")
local items = {}
for item in string.gmatch(s, "[^,]+") do
  items[#items + 1] = item
end
local total = 0
for i = 1, #items do
  total = total + #items[i]
end
print(total)
