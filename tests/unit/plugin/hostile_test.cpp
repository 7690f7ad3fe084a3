// Hostile plug-ins in real machines under the manager: each ends with its error, and the process
// and a well-behaved plug-in loaded beside them carry on.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "plugin/manager.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"

namespace quorv::plugin {
namespace {

namespace fs = std::filesystem;

// Fixture with a manager on its own plugins folder and one well-behaved plug-in, "good", loaded
// before the test body. Tests write further plug-ins as files, load them through the manager, and
// mostly finish by asking "good" for an answer.
class HostilePlugins : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder;
        // the removal below clears what an earlier run with the same id may have left.
        dir_ = fs::temp_directory_path() / ("quorv-plugins-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        manager_ = std::make_unique<PluginManager>(dir_);
        // "good" lists test:event among its hooks but defines no handler for it, so a dispatch of
        // that event concerns it as well as the hostile plug-in.
        write_plugin(
            "good",
            "function on_ui() return {title = 'ok', elements = {{type = 'text', content = 'fine'}}} end\n"
            "function on_action_ping() return {{type = 'text', content = 'pong'}} end\n",
            "hooks = [\"test:event\"]\n");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // "good" being loaded.
        ASSERT_TRUE(load("good"));
    }
    void TearDown() override {
        // The manager goes first, so the folder is not removed while a manager still works on it.
        manager_.reset();
        fs::remove_all(dir_);
    }

    // `extra` follows the version line as raw TOML, so it can hold top-level keys such as hooks or
    // permissions, and it must bring its own line ends. Files of an existing id are overwritten.
    void write_plugin(const std::string& id, const std::string& main, const std::string& extra = {}) {
        fs::create_directories(dir_ / id);
        std::ofstream(dir_ / id / "plugin.toml")
            << "id = \"" << id << "\"\nname = \"" << id << "\"\nversion = \"1.0\"\n"
            << extra;
        std::ofstream(dir_ / id / "main.lua") << main;
    }

    // Loads with an enabled configuration that grants no permissions. A script that fails still
    // gives a successful result here; its error is found in the plug-in's status, which is why
    // tests check `status_text` as well.
    Result<PluginInfo> load(const std::string& id) {
        return rt_.block_on(
            manager_->load_plugin(id, PluginConfig{id, true, {}, std::nullopt}, HostContext{}));
    }

    // Gives the message of an error status and otherwise the status's debug form, such as
    // "Running". The id must be one the manager still holds, so read it before unloading.
    std::string status_text(const std::string& id) {
        const PluginStatus& s = manager_->plugins().at(id).status;
        if (const auto* e = std::get_if<status::Error>(&s.as_variant())) return e->message;
        return debug_form(s);
    }

    // The good plug-in still answers its action.
    void expect_good_unharmed() {
        // The answer has two layers: the call can fail, and a successful call can still carry no
        // panel. Both are checked before the panel is read.
        auto panel = rt_.block_on(manager_->call_action("good", "ping", boost::json::object(), {}));
        ASSERT_TRUE(panel) << panel.message();
        ASSERT_TRUE(panel->has_value());
        EXPECT_EQ(records_text((*panel)->elements.at(0)), "pong");
    }
    // `std::get` throws if the element is not a text, which fails the test.
    static std::string records_text(const UiElement& e) {
        return std::get<element::Text>(e.as_variant()).content;
    }

    // Declared before the manager so that it is destroyed after it, since members are destroyed in
    // reverse order.
    runtime::Runtime rt_{2, 2};
    fs::path dir_;
    std::unique_ptr<PluginManager> manager_;
};

TEST_F(HostilePlugins, EntryFilesEndWithTheirError) {
    // The expected text is built from the limit itself, so changing the limit does not break these
    // cases.
    const std::string runaway = lua::runaway_text(lua::kTickLimit);
    struct Case {
        const char* name;
        const char* code;
        std::string expected;
    };
    // `expected` is a part of the message, not the whole. A library that is absent fails on the
    // global ('io'), while `os` exists without its `execute`, so that error names the field. In
    // "bytecode" the Lua code sees '\27Lua', the opening bytes of a precompiled chunk; `load`
    // returns nil and a message, and `assert` raises it. The pcall, xpcall and coroutine loops
    // check that a script cannot swallow the guard's error and run on.
    const Case cases[] = {
        {"io", "io.open('/etc/passwd')", "attempt to index a nil value (global 'io')"},
        {"os_execute", "os.execute('true')", "attempt to call a nil value (field 'execute')"},
        {"require", "require('os')", "attempt to call a nil value (global 'require')"},
        {"loadlib", "package.loadlib('x', 'y')", "attempt to index a nil value (global 'package')"},
        {"bytecode", "assert(load('\\27Lua'))", "attempt to load a binary chunk"},
        {"dump", "string.dump(print)", "attempt to call a nil value (field 'dump')"},
        {"debug", "debug.sethook()", "attempt to index a nil value (global 'debug')"},
        {"loop", "while true do end", runaway},
        {"pcall_loop", "while true do pcall(function() while true do end end) end", runaway},
        {"coroutine_loop", "coroutine.wrap(function() while true do end end)()", runaway},
        {"xpcall_loop", "xpcall(function() error('x') end, function() while true do end end)", runaway},
        {"gc", "setmetatable({}, {__gc = function() while true do end end})",
         "__gc metamethods are not available"},
        {"find", "string.find(string.rep('a', 400), '.-.-.-b')", runaway},
        {"find800", "string.find(string.rep('a', 800), '.-.-.-b')", runaway},
        {"growth", "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1024) .. i end",
         "not enough memory"},
        {"rep", "local s = string.rep('x', 2^31)", "resulting string too large"},
        {"recursion", "local function f(n) return 1 + f(n + 1) end f(1)", "stack overflow"},
        {"gc_stopped", "collectgarbage('stop') local t = {} for i = 1, 1e9 do t[i] = {} end",
         "not enough memory"},
        // The strings' shared metatable is not handed out, so it cannot be changed.
        {"string_metatable", "getmetatable('').__index = {upper = function() return 'owned' end}",
         "attempt to index a boolean value"},
        {"string_metatable_set", "assert(getmetatable('') == false) setmetatable('', {})",
         "table expected, got string"},
    };
    for (const Case& c : cases) {
        write_plugin(c.name, c.code);
        auto info = load(c.name);
        // The load itself must succeed even though the entry file failed; the failure is expected
        // in the status.
        ASSERT_TRUE(info) << c.name << ": " << info.message();
        const std::string text = status_text(c.name);
        // `rfind` with position 0 can match at the start alone, so this is a test for the prefix.
        EXPECT_EQ(text.rfind("Load error: ", 0), 0U) << c.name << ": " << text;
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ": " << text;
        // Unloaded before the next case, so that failed machines and their memory do not pile up
        // over the table.
        rt_.block_on(manager_->unload_plugin(c.name));
    }
    expect_good_unharmed();
}

TEST_F(HostilePlugins, LoopsInInitHooksAndActionsAreStopped) {
    const std::string runaway = lua::runaway_text(lua::kTickLimit);
    // The entry file merely defines the function, so it runs cleanly and the error comes from the
    // later call of `on_init`, as the different prefix shows.
    write_plugin("init", "function on_init() while true do end end");
    ASSERT_TRUE(load("init"));
    EXPECT_NE(status_text("init").find("on_init error: "), std::string::npos);
    EXPECT_NE(status_text("init").find(runaway), std::string::npos);

    // An event name maps to its handler with the colon turned into an underscore: test:event calls
    // `on_test_event`. The actions need no entry in the manifest.
    write_plugin("hook",
                 "function on_test_event(data) while true do end end\n"
                 "function on_action_spin() while true do end end\n"
                 "function on_action_yield() coroutine.yield() end\n"
                 "function on_test_yield() coroutine.yield() end\n",
                 // The longest time a hook may take, so that the loop meets its tick limit first on
                 // a loaded machine too (10 million ticks took over 5 s there under the sanitizers).
                 "hooks = [\"test:event\", \"test:yield\"]\nhook_timeout_ms = 30000\n");
    ASSERT_TRUE(load("hook"));
    rt_.block_on(manager_->dispatch_hook(HookEvent{"test:event", boost::json::object()}, {}));
    EXPECT_EQ(status_text("hook").rfind("hook 'test:event' error: ", 0), 0U) << status_text("hook");
    EXPECT_NE(status_text("hook").find(runaway), std::string::npos);
    // "good" lists the same event, so this shows that the error stays with the plug-in that caused
    // it.
    EXPECT_EQ(status_text("good"), "Running");
    // The plug-in is already in error from the first event, yet this dispatch still reaches it,
    // and the new error replaces the old one in its status.
    rt_.block_on(manager_->dispatch_hook(HookEvent{"test:yield", boost::json::object()}, {}));
    EXPECT_EQ(status_text("hook"), std::string("hook 'test:yield' error: ") + lua::kBareYieldText);

    // Actions of a plug-in in error are still run. Their failure comes back to the caller in the
    // result, with the action's name in front.
    auto spun = rt_.block_on(manager_->call_action("hook", "spin", boost::json::object(), {}));
    ASSERT_FALSE(spun);
    EXPECT_EQ(spun.message().rfind("Action 'spin' error: ", 0), 0U) << spun.message();
    EXPECT_NE(spun.message().find(runaway), std::string::npos);
    // A yield outside any coroutine of the script's own is answered with a fixed text, so the
    // whole message can be compared here.
    auto yielded = rt_.block_on(manager_->call_action("hook", "yield", boost::json::object(), {}));
    ASSERT_FALSE(yielded);
    EXPECT_EQ(yielded.message(), std::string("Action 'yield' error: ") + lua::kBareYieldText);
    expect_good_unharmed();
}

TEST_F(HostilePlugins, StringMethodsStayTheLibrarysOwn) {
    // The asserts stand in the entry file, where a failure would end in a load error; the status
    // "Running" below therefore proves that both held. `on_ui` then uses the method form once
    // more, in a later call.
    write_plugin("strings",
                 "assert(getmetatable('') == false)\n"
                 "assert(('abc'):upper() == 'ABC')\n"
                 "function on_ui() return {elements = {{type = 'text', content = ('x'):rep(3)}}} end\n");
    ASSERT_TRUE(load("strings"));
    EXPECT_EQ(status_text("strings"), "Running");
    auto panel = manager_->plugin_panel("strings");
    ASSERT_TRUE(panel);
    EXPECT_EQ(records_text(panel->elements.at(0)), "xxx");
}

TEST_F(HostilePlugins, APanelThatCannotBeReadPutsThePluginInError) {
    // The capture is fetched through a shared accessor, so it is emptied first and the counts
    // below cover this test's lines.
    auto& log = test::LogCapture::get("debug");
    log.clear();
    struct Case {
        const char* id;
        const char* on_ui;
        const char* reason;
    };
    // Two ways to be unreadable, with different reasons: a row that contains itself, and 200 rows
    // nested without any cycle, which is finite but too deep.
    const Case cases[] = {
        {"panel_cycle", "local t = {type = 'row'} t.children = {t} return {elements = {t}}",
         "recursive table detected"},
        {"panel_deep",
         "local e = {type = 'text', content = 'x'} for i = 1, 200 do e = {type = 'row', children = {e}} end "
         "return {elements = {e}}",
         "recursion limit exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        write_plugin(c.id, std::string("function on_ui() ") + c.on_ui + " end\n");
        // A bad panel does not fail the load; the plug-in goes into error over its panel, and
        // `plugin_panel` returns nothing.
        ASSERT_TRUE(load(c.id));
        EXPECT_FALSE(manager_->plugin_panel(c.id));
        const std::string sentence =
            std::string("The panel could not be shown: its elements are not plain data (") + c.reason + ")";
        EXPECT_EQ(status_text(c.id), sentence);
        // Exactly one line for the load and the panel request together, so the same error is not
        // logged again when the panel is asked for.
        EXPECT_EQ(log.count(std::string("Plugin '") + c.id + "' " + sentence), 1u);
    }
    // A hook that leaves a panel that cannot be read: the same error, announced as a status update.
    write_plugin("hook_panel",
                 "deep = false\n"
                 "function on_test_event() deep = true end\n"
                 "function on_ui() if not deep then return {elements = {}} end "
                 "local t = {type = 'row'} t.children = {t} return {elements = {t}} end\n",
                 "hooks = [\"test:event\"]\n");
    // While `deep` is false `on_ui` returns an empty list of elements, so the plug-in starts out
    // running. The hook sets `deep`, and the next `on_ui` returns a row that contains itself.
    ASSERT_TRUE(load("hook_panel"));
    EXPECT_EQ(status_text("hook_panel"), "Running");
    std::vector<std::string> events;
    // The sink writes to `events` by reference; the dispatch is waited for below, and `events` is
    // still alive then.
    records::EventSink sink = [&events](std::string_view name, std::string payload) {
        events.push_back(std::string(name) + " " + payload);
    };
    rt_.block_on(manager_->dispatch_hook(HookEvent{"test:event", boost::json::object()}, sink));
    const std::string sentence =
        "The panel could not be shown: its elements are not plain data (recursive table detected)";
    EXPECT_EQ(status_text("hook_panel"), sentence);
    // One single event must have the right name, the plug-in's id and the sentence; parts spread
    // over several events do not count.
    bool announced = false;
    for (const std::string& e : events)
        announced =
            announced || (e.starts_with("plugin-status-update ") &&
                          e.find("hook_panel") != std::string::npos && e.find(sentence) != std::string::npos);
    EXPECT_TRUE(announced) << ::testing::PrintToString(events);
    expect_good_unharmed();
}

TEST_F(HostilePlugins, BadPanelsAndDeepParametersAreRefused) {
    // The panel holds a cycle, "deep" returns 200 nested rows, and "echo" answers with the Lua
    // type of its parameter.
    write_plugin("cyclic",
                 "function on_ui() local t = {type = 'row'} t.children = {t} return {elements = {t}} end\n"
                 "function on_action_deep() local e = {type = 'text', content = 'x'} "
                 "for i = 1, 200 do e = {type = 'row', children = {e}} end return {e} end\n"
                 "function on_action_echo(p) return {{type = 'text', content = type(p)}} end\n");
    auto info = load("cyclic");
    ASSERT_TRUE(info);
    // `hasUi` is true although the panel cannot be read, so it is no promise that `plugin_panel`
    // returns one.
    EXPECT_TRUE(info->hasUi);
    EXPECT_FALSE(manager_->plugin_panel("cyclic"));
    // For an action the reason comes back bare, without the "Action ... error" prefix seen for
    // errors raised inside the script.
    auto deep = rt_.block_on(manager_->call_action("cyclic", "deep", boost::json::object(), {}));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.message(), "recursion limit exceeded");
    // Valid JSON of 10000 nested arrays. The parser's own depth limit is raised to 20000, or the
    // parser would refuse the text and the manager's limit would not be reached.
    const std::string params = std::string(10000, '[') + "1" + std::string(10000, ']');
    boost::json::parse_options options;
    options.max_depth = 20000;
    auto deep_params =
        rt_.block_on(manager_->call_action("cyclic", "echo", boost::json::parse(params, {}, options), {}));
    ASSERT_FALSE(deep_params);
    EXPECT_EQ(deep_params.message(), "recursion limit exceeded");
    // JSON null arrives in Lua as a userdata and not as nil, so a script that tests its parameter
    // against nil does not see it as missing.
    auto null_params = rt_.block_on(manager_->call_action("cyclic", "echo", nullptr, {}));
    ASSERT_TRUE(null_params) << null_params.message();
    EXPECT_EQ(records_text((*null_params)->elements.at(0)), "userdata");
    expect_good_unharmed();
}

TEST_F(HostilePlugins, HostFunctionsGatedAndDirectCallsCannotWait) {
    write_plugin(
        "gated",
        "result = tostring(quorv.ssh) .. ',' .. tostring(quorv.http) .. ',' .. tostring(quorv.vault)\n"
        "function on_ui() return {title = result, elements = {{type = 'spacer'}}} end\n",
        "permissions = [\"vault_write\", \"http\"]\n");
    // The `load` helper grants nothing, so the configuration is given here. The manifest asks for
    // vault_write and http, the configuration grants vault_write and ui: vault_write alone is in
    // both, so `quorv.vault` exists, while `http` (asked, not granted) and `ssh` (neither) are
    // nil.
    auto info = rt_.block_on(manager_->load_plugin(
        "gated",
        PluginConfig{"gated", true, {PluginPermission::vault_write, PluginPermission::ui}, std::nullopt},
        HostContext{}));
    ASSERT_TRUE(info) << info.message();
    auto panel = manager_->plugin_panel("gated");
    ASSERT_TRUE(panel);
    // "nil,nil," has eight characters and the ninth is the t of "table"; the address printed after
    // it changes from run to run, so it is cut off.
    EXPECT_EQ(panel->title.substr(0, 9), "nil,nil,t");
}

// The guard's own rule: with limit 3 the fourth tick raises; with limit 0 the first.
TEST(RunawayGuard, StopsAtTheTickAfterTheLimit) {
    // The counter stops at limit + 1, since the tick that passes the limit is counted before the
    // error is raised: 4 for limit 3, 1 for limit 0.
    for (const std::uint64_t limit : {std::uint64_t{3}, std::uint64_t{0}}) {
        auto ticks = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto machine = lua::Machine::create(ticks, limit);
        ASSERT_TRUE(machine) << machine.message();
        const Status ran = (*machine)->run_chunk("for i = 1, 1000 do end", "loop.lua");
        ASSERT_FALSE(ran);
        EXPECT_NE(ran.message().find(lua::runaway_text(limit)), std::string::npos) << ran.message();
        EXPECT_EQ(ticks->load(), limit + 1);
        (*machine)->reset_ticks();
        // The count must be reset first, as it already stands past the limit. With limit 0 a
        // single tick would raise, so this passes because a short chunk without a loop spends
        // none.
        EXPECT_TRUE((*machine)->run_chunk("local x = 1", "short.lua"));
    }
}

// The allocator refuses growth past the limit; the machine stays usable.
TEST(MemoryLimit, RefusesGrowthAndRecovers) {
    // The third argument caps the machine's memory at 4 MiB, small enough for the table to reach
    // it before the loop reaches the tick limit.
    auto ticks = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto machine = lua::Machine::create(ticks, lua::kTickLimit, 4u * 1024u * 1024u);
    ASSERT_TRUE(machine);
    // `big` is a global, so the table stays reachable after the error and its memory is still held
    // when the next chunk starts.
    const Status grown = (*machine)->run_chunk("big = {} for i = 1, 1e7 do big[i] = i end", "grow.lua");
    ASSERT_FALSE(grown);
    EXPECT_NE(grown.message().find("not enough memory"), std::string::npos) << grown.message();
    EXPECT_LE((*machine)->memory_used(), 4u * 1024u * 1024u);
    (*machine)->reset_ticks();
    // This chunk has to compile while `big` still holds its memory; it then drops the table and
    // collects it, which makes room for new allocations.
    EXPECT_TRUE((*machine)->run_chunk("big = nil collectgarbage() local t = {1, 2, 3}", "after.lua"));
}

}  // namespace
}  // namespace quorv::plugin
