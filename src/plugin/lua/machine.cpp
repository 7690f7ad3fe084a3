/*
 * Runs plug-in Lua under a memory cap, a tick budget and an optional time limit, and hands Lua
 * errors back as text. Direct calls go through `protected_run` on the main state, while
 * `call_suspendable` resumes a coroutine in a loop and leaves Lua whenever a host function waits.
 * The two sides of a wait meet in members: `suspend` stores `pending_` and yields, the loop awaits
 * it, stores `outcome_` and resumes, and the continuation pushes the result. The count hook and
 * `charge_steps` both spend the budget through `tick`.
 */
#include "plugin/lua/machine.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "logging/log.hpp"
#include "plugin/lua/json_bridge.hpp"
#include "plugin/lua/sandbox.hpp"
#include "runtime/blocking.hpp"
#include "runtime/deadline.hpp"

namespace quorv::plugin::lua {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kLogTarget = "quorv_lib::plugin::manager";
constexpr const char* kTimeLimitText = "the call's time limit has passed";

// The marker our own yields carry, so that a yield of the plug-in's own is told apart.
const char kYieldMarker = 0;

// `L` may be a coroutine; the machine is still found, because the engine copies the main thread's
// extra space into each new thread.
void count_hook(lua_State* L, lua_Debug* /*ar*/) {
    Machine::of(L).tick(L);
}

int panic(lua_State* L) {
    const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(no message)";
    QLOG_ERROR(kLogTarget, "A plug-in machine failed outside a protected call: {}", message);
    std::abort();
}

// The text of the error object at `index` (nothing is allocated in the machine).
std::string error_text(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TSTRING: {
            std::size_t size = 0;
            const char* data = lua_tolstring(L, index, &size);
            return {data, size};
        }
        // `lua_tolstring` would convert the number inside the machine, which allocates and can
        // raise, so it is formatted on the host's side.
        case LUA_TNUMBER:
            if (lua_isinteger(L, index)) return std::to_string(lua_tointeger(L, index));
            return fmt::format("{}", lua_tonumber(L, index));
        default: {
            const int type = lua_type(L, index);
            return fmt::format("(error object is a {} value)", lua_typename(L, type));
        }
    }
}

struct ProtectedJob {
    const std::function<void(lua_State*)>* body;
};

// The job lies on top of the arguments and is popped first, so the body sees only its own values,
// from index 1.
int run_job(lua_State* L) {
    auto* job = static_cast<ProtectedJob*>(lua_touserdata(L, lua_gettop(L)));
    lua_pop(L, 1);
    (*job->body)(L);
    return 0;
}

}  // namespace

std::string runaway_text(std::uint64_t limit) {
    return fmt::format("Plugin execution exceeded {} interrupt ticks (runaway loop)", limit);
}

Machine::Machine(std::shared_ptr<std::atomic<std::uint64_t>> ticks, std::uint64_t tick_limit,
                 std::size_t memory_limit)
    : ticks_(std::move(ticks)), tick_limit_(tick_limit), runaway_(runaway_text(tick_limit)) {
    memory_.limit = memory_limit;
}

Machine::~Machine() {
    // Closing runs finalizers and frees through `memory_`, so it happens while the members still
    // exist, and before the last count of dropped lines is taken.
    if (state_ != nullptr) lua_close(state_);
    note_dropped_lines(log_limit_.take_dropped());
}

void Machine::log_line(logging::Level level, std::string_view text) {
    // A line the logger filters out returns before `admit` and so uses none of the plug-in's
    // allowance.
    if (!logging::enabled(level, kPluginLogTarget)) return;
    const logging::LineRateLimit::Verdict verdict = log_limit_.admit();
    note_dropped_lines(verdict.dropped_before);
    if (verdict.admitted) QLOG_EVENT(level, kPluginLogTarget, "[plugin] {}", text);
}

void Machine::note_dropped_lines(std::uint64_t dropped) const {
    if (dropped == 0) return;
    QLOG_WARN(kPluginLogTarget,
              "[plugin] {} {} of plugin {} {} not logged: a plugin may log at most {} lines a second",
              dropped, dropped == 1 ? "line" : "lines",
              log_source.empty() ? std::string("(unnamed)") : log_source, dropped == 1 ? "was" : "were",
              kLogLinesPerSecond);
}

void* Machine::allocate(void* ud, void* ptr, std::size_t old_size, std::size_t new_size) noexcept {
    auto* memory = static_cast<Memory*>(ud);
    // For a new block `ptr` is null and `old_size` holds a kind of object, not a size, so it must
    // not be subtracted.
    const std::size_t old = ptr != nullptr ? old_size : 0;
    if (new_size == 0) {
        std::free(ptr);  // NOLINT(cppcoreguidelines-no-malloc): the engine's allocator
        memory->used -= old;
        return nullptr;
    }
    // Tests the total as it would be afterwards: with limit 1000 and used 900, growing a block
    // from 100 to 250 would make 1050 and is refused. Shrinking passes even at the limit.
    if (new_size > old && memory->used - old + new_size > memory->limit) return nullptr;
    void* out = std::realloc(ptr, new_size);                     // NOLINT(cppcoreguidelines-no-malloc)
    if (out == nullptr) return new_size <= old ? ptr : nullptr;  // shrinking never fails
    memory->used = memory->used - old + new_size;
    return out;
}

Result<std::unique_ptr<Machine>> Machine::create(std::shared_ptr<std::atomic<std::uint64_t>> ticks,
                                                 std::uint64_t tick_limit, std::size_t memory_limit) {
    std::unique_ptr<Machine> machine(new Machine(std::move(ticks), tick_limit, memory_limit));
    machine->state_ = lua_newstate(&Machine::allocate, &machine->memory_);
    if (machine->state_ == nullptr) return make_error("not enough memory");
    *static_cast<Machine**>(lua_getextraspace(machine->state_)) = machine.get();
    lua_atpanic(machine->state_, panic);
    // Comes before the hook is set, so building the sandbox spends no hook ticks from the shared
    // counter.
    QUORV_CHECK(machine->build_sandbox());
    lua_sethook(machine->state_, count_hook, LUA_MASKCOUNT, kInstructionsPerTick);
    return machine;
}

Machine& Machine::of(lua_State* L) {
    return **static_cast<Machine**>(lua_getextraspace(L));
}

Status Machine::build_sandbox() {
    return protected_run([](lua_State* L) {
        install_json_bridge(L);
        open_sandbox_libraries(L);
    });
}

// Once the budget or the time is spent, the hook comes at every instruction of the thread, so
// that code between two protected calls fails too: at the usual interval a `pcall` loop can fall
// into step with the hook and always take its error inside the protected call.
void Machine::tick(lua_State* L) {
    // The value before the increment is compared: a limit of 3 lets 0, 1 and 2 pass and stops the
    // fourth tick.
    const std::uint64_t before = ticks_->fetch_add(1, std::memory_order_relaxed);
    if (before >= tick_limit_) {
        stopping_ = true;
        lua_sethook(L, count_hook, LUA_MASKCOUNT, 1);
        luaL_error(L, "%s", runaway_.c_str());
    }
    // The clock is read on one tick in 64. Once the deadline has been hit, each further tick
    // raises without reading it.
    if (deadline_ && (deadline_hit_ || (before & 63U) == 0)) {
        if (deadline_hit_ || std::chrono::steady_clock::now() >= *deadline_) {
            deadline_hit_ = true;
            stopping_ = true;
            lua_sethook(L, count_hook, LUA_MASKCOUNT, 1);
            luaL_error(L, "%s", kTimeLimitText);
        }
    }
}

void Machine::reset_ticks() {
    note_dropped_lines(log_limit_.take_dropped());
    ticks_->store(0);
    if (stopping_) {
        stopping_ = false;
        lua_sethook(state_, count_hook, LUA_MASKCOUNT, kInstructionsPerTick);
    }
}

// The remainder stays in `match_steps_` between calls: 16 steps make one tick and leave 6, and 16
// more make 22, so two ticks and 2 left.
void Machine::charge_steps(lua_State* L, int steps) {
    match_steps_ += steps;
    while (match_steps_ >= kMatchStepsPerTick) {
        match_steps_ -= kMatchStepsPerTick;
        tick(L);
    }
}

// Works on the main state, not on a coroutine. The function goes beneath the `nargs` values and
// the job above them, so `lua_pcall` consumes them all; on failure the stack is cut back to
// `base`.
Status Machine::protected_run(const std::function<void(lua_State*)>& body, int nargs) {
    ProtectedJob job{&body};
    lua_State* L = state_;
    const int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, run_job);
    lua_insert(L, -(nargs + 1));
    lua_pushlightuserdata(L, &job);
    const int status = lua_pcall(L, nargs + 1, 0, 0);
    if (status == LUA_OK) return ok_status();
    std::string text = error_text(L, -1);
    lua_settop(L, base);
    return make_error(std::move(text));
}

Status Machine::run_chunk(std::string_view text, const std::string& chunk_name) {
    return protected_run([text, &chunk_name](lua_State* L) {
        const std::string name = "@" + chunk_name;
        // Mode `t` refuses precompiled chunks. A failed load leaves its message on the stack, and
        // `lua_error` raises it.
        if (luaL_loadbufferx(L, text.data(), text.size(), name.c_str(), "t") != LUA_OK) lua_error(L);
        lua_call(L, 0, 0);
    });
}

Status Machine::call_global(const std::string& name, bool* found) {
    if (found != nullptr) *found = false;
    return protected_run([&name, found](lua_State* L) {
        if (lua_getglobal(L, name.c_str()) != LUA_TFUNCTION) return;
        if (found != nullptr) *found = true;
        lua_call(L, 0, 0);
    });
}

bool Machine::global_is_function(const std::string& name) {
    bool is_function = false;
    const Status read = protected_run([&name, &is_function](lua_State* L) {
        // The raw lookup in the registry's globals table cannot run an `__index`. C functions
        // count as false here, though `call_global` would call them.
        lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushlstring(L, name.data(), name.size());
        is_function = lua_rawget(L, -2) == LUA_TFUNCTION && !lua_iscfunction(L, -1);
    });
    return read && is_function;
}

int Machine::suspend(lua_State* L, PendingOperation operation) {
    Machine& machine = of(L);
    // `driver_` is set only during the host's own resume, so direct calls and coroutines the
    // plug-in made are refused. The second test refuses code reached through a plain `lua_call`,
    // such as a `gsub` replacement function.
    if (machine.driver_ != L || lua_isyieldable(L) == 0) return luaL_error(L, "%s", kYieldAcrossText);
    machine.pending_ = std::move(operation);
    lua_pushlightuserdata(L,
                          const_cast<char*>(&kYieldMarker));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    return lua_yieldk(L, 1, 0, [](lua_State* S, int /*status*/, lua_KContext /*context*/) -> int {
        Machine& m = of(S);
        lua_settop(S, 0);
        // Taken out of the member before it runs, since the pusher may raise and must not remain
        // for a later wait.
        Pusher pusher = std::exchange(m.outcome_, {});
        if (!pusher) return 0;
        return pusher(S);
    });
}

namespace {

enum class StepKind { finished, waiting, failed };
struct Step {
    StepKind kind = StepKind::finished;
    std::string error;
};

}  // namespace

asio::awaitable<CallOutcome> Machine::call_suspendable(std::string name, boost::json::value argument,
                                                       std::optional<std::chrono::milliseconds> limit,
                                                       bool want_json) {
    CallOutcome out;
    lua_State* co = nullptr;
    int ref = LUA_NOREF;
    bool found = false;
    // The coroutine, the function and its argument.
    const Status setup = co_await runtime::run_blocking([&] {
        return protected_run([&](lua_State* L) {
            if (lua_getglobal(L, name.c_str()) != LUA_TFUNCTION) return;
            found = true;
            // The main stack becomes thread, function, argument; moving the top two leaves the
            // thread for `luaL_ref`. Until that reference exists, its stack slot is what keeps the
            // collector from freeing `co`.
            co = lua_newthread(L);
            lua_insert(L, -2);
            push_json(L, argument);
            lua_xmove(L, co, 2);
            ref = luaL_ref(L, LUA_REGISTRYINDEX);
        });
    });
    if (!setup) {
        if (ref != LUA_NOREF) luaL_unref(state_, LUA_REGISTRYINDEX, ref);
        // Converting the argument can raise, for example when it is nested too deeply, before any
        // plug-in function has run.
        out.kind = CallOutcome::Kind::bad_argument;
        out.error = setup.message();
        co_return out;
    }
    if (!found) {
        out.kind = CallOutcome::Kind::not_found;
        co_return out;
    }
    deadline_ = limit ? std::optional(std::chrono::steady_clock::now() + *limit) : std::nullopt;
    deadline_hit_ = false;
    int nargs = 1;
    for (;;) {
        const Step step = co_await runtime::run_blocking([&]() -> Step {
            driver_ = co;
            int results = 0;
            const int status = lua_resume(co, state_, nargs, &results);
            driver_ = nullptr;
            if (status == LUA_OK) {
                if (want_json && results >= 1 && lua_type(co, -results) == LUA_TTABLE) {
                    out.returned_table = true;
                    // Keeps only the first result: of 3 results with the top at 3, the top becomes
                    // 1. It moves to the main state because `protected_run` works there.
                    lua_settop(co, lua_gettop(co) - results + 1);
                    lua_xmove(co, state_, 1);
                    const Status converted = protected_run(
                        [&out](lua_State* L) {
                            Result<boost::json::value> json = to_json(L, 1);
                            if (json)
                                out.json = std::move(*json);
                            else
                                out.json_error = json.message();
                        },
                        1);
                    if (!converted) out.json_error = converted.message();
                }
                lua_settop(co, 0);
                return {StepKind::finished, {}};
            }
            if (status == LUA_YIELD) {
                // A host wait yields the marker's address alone and has an operation stored; a
                // plug-in's own yield fails this test.
                const bool ours = results == 1 && lua_touserdata(co, -1) == &kYieldMarker && pending_;
                lua_settop(co, 0);
                if (ours) return {StepKind::waiting, {}};
                pending_ = {};
                return {StepKind::failed, kBareYieldText};
            }
            std::string text = error_text(co, -1);
            lua_settop(co, 0);
            return {StepKind::failed, std::move(text)};
        });
        nargs = 0;
        if (step.kind == StepKind::finished) break;
        if (step.kind == StepKind::failed) {
            // The time limit reaches this point as an ordinary Lua error, so the flag tells the
            // two apart.
            out.kind = deadline_hit_ ? CallOutcome::Kind::timed_out : CallOutcome::Kind::failed;
            out.error = step.error;
            break;
        }
        // Held in this frame during the wait, because the awaitable may still use what the
        // function object captured.
        PendingOperation operation = std::exchange(pending_, {});
        if (limit) {
            const auto left = *deadline_ - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                out.kind = CallOutcome::Kind::timed_out;
                break;
            }
            auto waiting = runtime::with_deadline(left, operation());
            std::optional<Pusher> pusher = co_await std::move(waiting);
            if (!pusher) {
                out.kind = CallOutcome::Kind::timed_out;
                break;
            }
            outcome_ = std::move(*pusher);
        } else {
            auto waiting = operation();
            outcome_ = co_await std::move(waiting);
        }
    }
    deadline_.reset();
    // Undoes the stop caused by this call's time limit, so the main thread's next run is not
    // interrupted at each instruction. A stop caused by the tick budget alone stays until
    // `reset_ticks`.
    if (deadline_hit_) {
        deadline_hit_ = false;
        stopping_ = false;
        lua_sethook(state_, count_hook, LUA_MASKCOUNT, kInstructionsPerTick);
    }
    outcome_ = {};
    // The coroutine goes with its reference (a suspended one is dropped, never resumed).
    luaL_unref(state_, LUA_REGISTRYINDEX, ref);
    co_return out;
}

}  // namespace quorv::plugin::lua
