// The plug-in sandbox against a bare host: one CPU-bound script run in our sandboxed machine and
// in a plain lua_State with the same count hook (every 10 instructions, a shared atomic counter
// checked against the limit), and ordinary pattern matching on our matcher against the engine's
// own (both hooked). Prints the medians of `runs` alternating runs and the ratios (bare / ours:
// 1 means as fast).
//   lua_bench CPU_SCRIPT MATCH_SCRIPT [runs]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/lua/machine.hpp"

namespace {

using quorv::plugin::lua::Machine;

std::atomic<std::uint64_t> g_bare_ticks{0};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void bare_hook(lua_State* L, lua_Debug* /*ar*/) {
    if (g_bare_ticks.fetch_add(1, std::memory_order_relaxed) >= quorv::plugin::lua::kTickLimit)
        luaL_error(L, "runaway");
}

std::string read(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double run_bare(const std::string& script) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_sethook(L, bare_hook, LUA_MASKCOUNT, quorv::plugin::lua::kInstructionsPerTick);
    g_bare_ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    if (luaL_loadstring(L, script.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "bare run failed: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    const double ms = ms_since(start);
    lua_close(L);
    return ms;
}

double run_ours(const std::string& script) {
    auto ticks = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto machine = Machine::create(ticks);
    if (!machine) {
        std::fprintf(stderr, "no machine: %s\n", machine.message().c_str());
        std::exit(1);
    }
    const auto start = std::chrono::steady_clock::now();
    const quorv::Status ran = (*machine)->run_chunk(script, "bench.lua");
    const double ms = ms_since(start);
    if (!ran) {
        std::fprintf(stderr, "sandbox run failed: %s\n", ran.message().c_str());
        std::exit(1);
    }
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void compare(const char* label, const std::string& script, int runs) {
    std::vector<double> ours;
    std::vector<double> bare;
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(run_bare(script));
        ours.push_back(run_ours(script));
        ratios.push_back(bare.back() / ours.back());
        std::printf("%s run %d: ours %.1f ms, bare hooked host %.1f ms, ratio (bare / ours) %.3f\n", label,
                    i + 1, ours.back(), bare.back(), ratios.back());
    }
    std::printf("%s: ours %.1f ms, bare hooked host %.1f ms, ratio (bare / ours) %.3f\n", label, median(ours),
                median(bare), median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lua_bench CPU_SCRIPT MATCH_SCRIPT [runs]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
    compare("cpu", read(argv[1]), runs);
    compare("match", read(argv[2]), runs);
    return 0;
}
