-- sort of a list of n pseudo-random integers (a 31-bit linear congruential
-- sequence); prints the first, middle and last of the sorted list.
-- lua5.4 sort_ints.lua N
local n = tonumber(arg[1])
local items = {}
local x = 1
for i = 1, n do
  x = (x * 1103515245 + 12345) & 0x7FFFFFFF
  items[i] = x
end
table.sort(items)
print(string.format("%d %d %d", items[1], items[(n + 1) // 2], items[n]))
