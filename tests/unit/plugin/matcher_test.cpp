// Our pattern functions beside the engine's own, on the same inputs: the same results and the
// same errors.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "plugin/lua/machine.hpp"

namespace quorv::plugin::lua {
namespace {

// Runs `code` (which returns one string) in `L`; the string, or "error: <message>".
std::string run(lua_State* L, const std::string& code) {
    // `luaL_loadstring` uses the code itself as the chunk name, so the position in front of an
    // error message is the same in both engines for the same code.
    if (luaL_loadstring(L, code.c_str()) != LUA_OK) return std::string("load: ") + lua_tostring(L, -1);
    // Errors are caught here and turned into text, so a pattern that must fail can be compared
    // just like a result.
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
        // The message is copied before the pop, because the pointer belongs to Lua's string, which
        // may be collected once it is off the stack.
        std::string msg = lua_tostring(L, -1);
        lua_pop(L, 1);
        return "error: " + msg;
    }
    std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(nil)";
    lua_pop(L, 1);
    return out;
}

TEST(Matcher, AgreesWithTheEngine) {
    // The reference is a plain state with the standard libraries, so its string functions are the
    // engine's own.
    lua_State* reference = luaL_newstate();
    luaL_openlibs(reference);
    auto ticks = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto machine = Machine::create(ticks);
    ASSERT_TRUE(machine) << machine.message();
    // The table mixes plain searches, captures, anchors, balanced and frontier matches and the
    // kinds of replacement with calls that must fail, such as an unclosed set "[a" or a
    // replacement naming the absent capture "%2".
    const char* calls[] = {
        R"lua(string.find("hello world", "o w"))lua",
        R"lua(string.find("hello world", "o", 6))lua",
        R"lua(string.find("hello", "l+"))lua",
        R"lua(string.find("hello", "(l)(l)"))lua",
        R"lua(string.find("a.b", ".", 1, true))lua",
        R"lua(string.find("abc", "b", -1))lua",
        R"lua(string.find("", ""))lua",
        R"lua(string.find("abc", "", 10))lua",
        R"lua(string.match("key = value", "(%w+)%s*=%s*(%w+)"))lua",
        R"lua(string.match("  trim  ", "^%s*(.-)%s*$"))lua",
        R"lua(string.match("THE (quick) fox", "%((%a+)%)"))lua",
        R"lua(string.match("f(a(b)c)d", "%b()"))lua",
        R"lua(string.match("THE quick", "%f[%a]%a+", 4))lua",
        R"lua(string.match("hello", "()ll()"))lua",
        R"lua(string.match("2024-01-02", "(%d+)-(%d+)-(%d+)"))lua",
        R"lua(string.match("abab", "(ab)%1"))lua",
        R"lua(string.match("[x]", "[%[]"))lua",
        R"lua(string.match("a-b", "[a-c%-]+"))lua",
        R"lua(string.match("x", "[^%s]"))lua",
        R"lua(string.gsub("hello world", "o", "0"))lua",
        R"lua(string.gsub("hello world", "(%w+)", "<%1>"))lua",
        R"lua(string.gsub("abc", "", "-"))lua",
        R"lua(string.gsub("hello", "l", {l = "L"}))lua",
        R"lua(string.gsub("hello", "%w", function(c) return c:upper() end, 2))lua",
        R"lua(string.gsub("$name", "%$(%w+)", {name = "x"}))lua",
        R"lua(string.gsub("abc", "^a", "x"))lua",
        R"lua(string.gsub("a%b", "%%", "%%%%"))lua",
        R"lua(string.gsub("abc", "b", "%2"))lua",
        R"lua(string.find("abc", "[a"))lua",
        R"lua(string.find("abc", "%"))lua",
        R"lua(string.find("abc", "(()"))lua",
        R"lua(string.gsub("abc", "a", true))lua",
        R"lua(string.rep("x", 3):gsub("x", "%0%0"))lua",
    };
    for (const char* call : calls) {
        // `table.pack` records the number of results in `n`, so a nil is kept and shows as "nil".
        // Finding "o w" in "hello world" gives "5,7", and replacing "o" with "0" there gives
        // "hell0 w0rld,2".
        const std::string code =
            std::string("local r = table.pack(") + call +
            ") local t = {} for i = 1, r.n do t[#t+1] = tostring(r[i]) end return table.concat(t, ',')";
        std::string ours;
        // `run` catches the script's errors itself, so a failed status here would mean trouble
        // outside the script and not a wrong match.
        const Status ran = (*machine)->protected_run([&](lua_State* L) { ours = run(L, code); });
        ASSERT_TRUE(ran) << ran.message();
        EXPECT_EQ(ours, run(reference, code)) << call;
    }
    // `gmatch` returns an iterator, which the packed form above cannot show, so it is run in
    // loops, as a function and as a string method. The result should be "a1 b2 c3 one two".
    const std::string gmatch =
        "local t = {} for k, v in string.gmatch('a=1, b=2, c=3', '(%w+)=(%w+)') do t[#t+1] = k .. v end "
        "for w in ('one two'):gmatch('%a+') do t[#t+1] = w end return table.concat(t, ' ')";
    std::string ours;
    ASSERT_TRUE((*machine)->protected_run([&](lua_State* L) { ours = run(L, gmatch); }));
    EXPECT_EQ(ours, run(reference, gmatch));
    lua_close(reference);
}

TEST(Matcher, SpendsTicksSoABacktrackingPatternIsStopped) {
    auto ticks = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto machine = Machine::create(ticks);
    ASSERT_TRUE(machine);
    std::string result;
    const Status ran = (*machine)->protected_run([&](lua_State* L) {
        // No b exists, so the three lazy items try each way to split the text: over ten million
        // from the first position alone. That happens inside one library call, so the matcher must
        // spend ticks itself. The guard's error is caught in `run`, which is why `ran` succeeds
        // and the text is in `result`.
        result = run(L, R"lua(return tostring(string.find(string.rep("a", 400), ".-.-.-b")))lua");
    });
    ASSERT_TRUE(ran);
    EXPECT_NE(result.find(runaway_text(kTickLimit)), std::string::npos) << result;
}

}  // namespace
}  // namespace quorv::plugin::lua
