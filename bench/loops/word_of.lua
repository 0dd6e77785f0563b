-- Every word of a string of n words ("1 2 3 ..."), split once and taken by
-- index as a Lua program would; prints the sum of their lengths.
-- lua5.4 word_of.lua N
local n = tonumber(arg[1])
local parts = {}
for i = 1, n do
  parts[i] = tostring(i)
end
local s = table.concat(parts, " ")
local words = {}
for word in string.gmatch(s, "%S+") do
  words[#words + 1] = word
end
local total = 0
for i = 1, #words do
  total = total + #words[i]
end
print(total)
