// The seam to the Lua 5.4 engine: one sandboxed machine per plug-in. It owns the `lua_State`
// (built on a counting allocator that refuses growth past the memory limit), the runaway-loop guard
// (a count hook every 10 instructions that spends one tick of the shared counter and, while a call
// has a time limit, checks it), and the two ways the host calls Lua: a direct protected call, and
// a suspendable call in a coroutine whose host functions may wait.
//
// The engine is built as C++ (`lua5.4-c++`): a Lua error is a C++ exception, so destructors of the
// host's own frames run while it unwinds. Never catch everything around a Lua call: the engine's
// own handler must see its exceptions.
//
// Threads: Lua runs only on the blocking pool, one run at a time per machine (the plug-in manager's
// lock is held by every caller); the waits of host functions run on the runtime.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <lua.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "logging/level.hpp"
#include "logging/rate_limit.hpp"

namespace quorv::plugin::lua {

inline constexpr std::size_t kMemoryLimit = 64u * 1024u * 1024u;
inline constexpr std::uint64_t kTickLimit = 10'000'000;
inline constexpr int kInstructionsPerTick = 10;
// Pattern-matching steps that cost one tick.
inline constexpr int kMatchStepsPerTick = 10;
// The lines a plug-in may log (print, warn, log.*): a burst of this many, then this many a second.
inline constexpr std::uint32_t kLogBurst = 500;
inline constexpr std::uint32_t kLogLinesPerSecond = 100;
// The log target of what plug-ins log.
inline constexpr std::string_view kPluginLogTarget = "quorv_lib::plugin::host_api";

// "Plugin execution exceeded {} interrupt ticks (runaway loop)".
std::string runaway_text(std::uint64_t limit);
// The engine's words for a wait where none can be.
inline constexpr const char* kYieldAcrossText = "attempt to yield across metamethod/C-call boundary";
// A yield of the plug-in's own that reaches the host.
inline constexpr const char* kBareYieldText = "attempt to yield from outside a coroutine";

// What a host function that waited gives back to Lua: pushes its results (and returns their count)
// or raises its error. Runs inside the coroutine, on the blocking pool.
using Pusher = std::function<int(lua_State*)>;
// The waiting part of a host function: runs on the runtime.
using PendingOperation = std::function<boost::asio::awaitable<Pusher>()>;

struct CallOutcome {
    enum class Kind { done, not_found, bad_argument, failed, timed_out };
    Kind kind = Kind::done;
    std::string error;                       // failed, bad_argument: the engine's error text
    std::optional<boost::json::value> json;  // done with a table result asked for: its JSON form
    std::string json_error;                  // the conversion's error text when that failed
    bool returned_table = false;
};

class Machine {
  public:
    // A fresh sandboxed machine spending `ticks` (shared with the manager, who resets it).
    static Result<std::unique_ptr<Machine>> create(std::shared_ptr<std::atomic<std::uint64_t>> ticks,
                                                   std::uint64_t tick_limit = kTickLimit,
                                                   std::size_t memory_limit = kMemoryLimit);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    lua_State* state() const { return state_; }
    static Machine& of(lua_State* state);

    // A fresh budget for the next call.
    void reset_ticks();
    std::uint64_t ticks() const { return ticks_->load(); }
    std::size_t memory_used() const { return memory_.used; }

    // Runs `body` on the calling thread inside a protected call; a Lua error is its text. The
    // top `nargs` values of the stack are taken along as the body's stack (1 to nargs).
    // Blocking-pool work.
    Status protected_run(const std::function<void(lua_State*)>& body, int nargs = 0);
    // Compiles and runs `text` as the chunk `chunk_name` (text only).
    Status run_chunk(std::string_view text, const std::string& chunk_name);
    // Calls the global function `name` with no arguments, results dropped. Not a function: ok, and
    // `found` false.
    Status call_global(const std::string& name, bool* found = nullptr);
    // True when the global `name` holds a Lua function (read without metamethods).
    bool global_is_function(const std::string& name);

    // Calls the global function `name` with `argument` (converted to Lua) as a coroutine on the
    // runtime: each run of Lua on the blocking pool, each wait of a host function on the runtime.
    // With `limit` the call is abandoned once it passes (a wait is dropped; Lua that runs without
    // waiting is stopped by the count hook). `want_json`: the first result, when a table, in its
    // JSON form.
    boost::asio::awaitable<CallOutcome> call_suspendable(std::string name, boost::json::value argument,
                                                         std::optional<std::chrono::milliseconds> limit,
                                                         bool want_json);

    // For host functions: waits with `operation` when the calling code is the coroutine the host
    // drives, else raises the engine's yield error.
    static int suspend(lua_State* state, PendingOperation operation);

    // Spends `steps` pattern-matching steps (kMatchStepsPerTick of them a tick); raises the
    // guard's error past the limit.
    void charge_steps(lua_State* state, int steps);
    // One tick of the count hook.
    void tick(lua_State* state);

    // The host's context of this machine (the host interface's own type).
    std::shared_ptr<void> host;

    // Logs "[plugin] <text>" at `level`, within the machine's line limit: past it lines are
    // dropped, and a note names how many before the next line that is written, at the start of
    // the next call (`reset_ticks`) and when the machine goes.
    void log_line(logging::Level level, std::string_view text);
    // The plug-in named by that note.
    std::string log_source;

  private:
    struct Memory {
        std::size_t used = 0;
        std::size_t limit = 0;
    };
    static void* allocate(void* ud, void* ptr, std::size_t old_size, std::size_t new_size) noexcept;

    Machine(std::shared_ptr<std::atomic<std::uint64_t>> ticks, std::uint64_t tick_limit,
            std::size_t memory_limit);
    Status build_sandbox();

    void note_dropped_lines(std::uint64_t dropped) const;

    Memory memory_;
    lua_State* state_ = nullptr;
    logging::LineRateLimit log_limit_{kLogBurst, kLogLinesPerSecond};
    std::shared_ptr<std::atomic<std::uint64_t>> ticks_;
    std::uint64_t tick_limit_;
    std::string runaway_;
    int match_steps_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool deadline_hit_ = false;
    bool stopping_ = false;        // the hook comes at every instruction
    lua_State* driver_ = nullptr;  // the coroutine the host is driving now
    PendingOperation pending_;
    Pusher outcome_;
};

}  // namespace quorv::plugin::lua
