-- A CPU-bound script: calls, arithmetic, tables and strings.
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local sum = 0
for i = 1, 3000000 do sum = sum + (i % 7) * 3 end
local t = {}
for i = 1, 200000 do t[i] = i * 2 end
local acc = 0
for _, v in ipairs(t) do acc = acc + v end
local parts = {}
for i = 1, 50000 do parts[#parts + 1] = tostring(i) end
local joined = table.concat(parts, ",")
return fib(27) + sum + acc + #joined
