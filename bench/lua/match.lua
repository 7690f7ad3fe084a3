-- Ordinary patterns over a generated text: finds, captures, gsub with strings and functions.
local lines = {}
for i = 1, 20000 do lines[#lines + 1] = "key" .. i .. " = value" .. (i * 7) .. " # note " .. i end
local text = table.concat(lines, "\n")
local count = 0
for k, v in text:gmatch("(%w+) = (%w+)") do count = count + #k + #v end
local replaced, n = text:gsub("value(%d+)", "v%1")
local upper = text:gsub("%a+", function(w) return #w > 4 and w:upper() or nil end)
local found = 0
local at = 1
while true do
  local s, e = text:find("note %d+", at)
  if not s then break end
  found = found + 1
  at = e + 1
end
local trimmed = ("   padded text   "):match("^%s*(.-)%s*$")
return count + n + #upper + found + #trimmed + #replaced
