-- n passes of s:sub(i, i) over a string of 10,000 characters; prints the
-- sum of their codes.  lua5.4 char_of.lua N
local n = tonumber(arg[1])
local parts = {}
for i = 1, 10000 do
  parts[i] = string.char(97 + i % 26)
end
local s = table.concat(parts)
local size = #s
local total = 0
for _ = 1, n do
  for i = 1, size do
    total = total + string.byte(string.sub(s, i, i))
  end
end
print(total)
