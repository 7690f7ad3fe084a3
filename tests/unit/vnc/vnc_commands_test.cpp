// The VNC commands through the real dispatcher, without a server: argument checks, unknown ids,
// the headless clipboard, disconnecting everything.
#include <gtest/gtest.h>

#include "platform/local_clipboard.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv::ipc {
namespace {

// Sends VNC commands by name, with their arguments as JSON text, through a shell and checks
// whether each Answer is resolved and what JSON it holds. Each test gets a fresh fixture whose
// members are initialised in order: the state needs the data directory of the temporary home, and
// the shell needs the state. No test opens a session, so a well-formed call that looks up its id
// ends in a refusal.
class VncCommands : public ::testing::Test {
  protected:
    test::TempHome home_;
    std::shared_ptr<state::AppState> state_ = state::AppState::create(home_.data_dir());
    std::shared_ptr<test::TestShell> shell_ = test::TestShell::create(state_);
};

TEST_F(VncCommands, RefusalsAndUnknownSessions) {
    struct Case {
        const char* name;
        const char* args;
        // Compared as JSON, so the quotation marks inside the raw strings are part of the expected
        // text.
        const char* answer;  // the rejection's text; empty: resolved with null
    };
    // The id is unknown in the mouse rows too, yet the first two answers name the action and the
    // button: both are checked before the session is looked up. Only the third row gets as far as
    // the lookup.
    const Case cases[] = {
        {"vnc_mouse", R"({"id":"nope","x":1,"y":2,"action":"drag","button":0,"delta":0})",
         R"("unknown mouse action drag")"},
        {"vnc_mouse", R"({"id":"nope","x":1,"y":2,"action":"move","button":3,"delta":0})",
         R"("unknown mouse button 3")"},
        {"vnc_mouse", R"({"id":"nope","x":1,"y":2,"action":"move","button":1,"delta":0})",
         R"("no VNC session nope")"},
        {"vnc_key", R"({"id":"nope","keysym":97,"down":true})", R"("no VNC session nope")"},
        {"vnc_resize", R"({"id":"nope","width":800,"height":600})", R"("no VNC session nope")"},
        {"vnc_ack", R"({"id":"nope"})", R"("no VNC session nope")"},
        {"vnc_disconnect", R"({"id":"nope"})", R"("no VNC session nope")"},
        {"vnc_disconnect_all", "{}", ""},
        // Headless: the clipboard cannot be read, so nothing is sent and the id is not looked at.
        {"vnc_clipboard_sync", R"({"id":"nope"})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        const test::Answer a = shell_->call(c.name, c.args);
        if (*c.answer == 0) {
            EXPECT_TRUE(a.resolved) << a.json;
            EXPECT_EQ(a.json, "null");
        } else {
            EXPECT_FALSE(a.resolved);
            EXPECT_EQ(a.json, c.answer);
        }
    }
}

TEST_F(VncCommands, ClipboardSyncReadsTheDesktopClipboardThenLooksForTheSession) {
    // A clipboard with text: it is read first, then the session is looked for.
    state_->local_clipboard = platform::make_memory_clipboard();
    ASSERT_TRUE(state_->local_clipboard->write_text("hello").ok());
    const test::Answer a = shell_->call("vnc_clipboard_sync", R"({"id":"nope"})");
    EXPECT_FALSE(a.resolved);
    // The same call resolved with null on the headless clipboard, so this refusal shows that the
    // text was read first.
    EXPECT_EQ(a.json, R"("no VNC session nope")");
    // A clipboard that holds files, not text: nothing to send.
    ASSERT_TRUE(state_->local_clipboard->write_files({"/tmp/a"}).ok());
    const test::Answer files = shell_->call("vnc_clipboard_sync", R"({"id":"nope"})");
    EXPECT_TRUE(files.resolved) << files.json;
    EXPECT_EQ(files.json, "null");
}

TEST_F(VncCommands, ArgumentsOutOfRangeAreRefusedBeforeTheCommandRuns) {
    // 70000 is past 16 bits, 256 is one past a byte, 40000 is above the signed 16-bit maximum of
    // 32767, and the last row lacks "down". The first row also has the unknown action "drag", but
    // the range error has to win.
    const char* cases[][2] = {
        {"vnc_mouse", R"({"id":"nope","x":70000,"y":2,"action":"drag","button":0,"delta":0})"},
        {"vnc_mouse", R"({"id":"nope","x":1,"y":2,"action":"move","button":256,"delta":0})"},
        {"vnc_mouse", R"({"id":"nope","x":1,"y":2,"action":"move","button":0,"delta":40000})"},
        {"vnc_resize", R"({"id":"nope","width":-1,"height":600})"},
        {"vnc_key", R"({"id":"nope","keysym":97})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[1]);
        const test::Answer a = shell_->call(c[0], c[1]);
        EXPECT_FALSE(a.resolved);
        EXPECT_NE(a.json.find("invalid args"), std::string::npos) << a.json;
    }
}

TEST_F(VncCommands, ConnectNeedsItsParametersAndAFrameChannel) {
    // 65536 is one above the largest 16-bit port number.
    const test::Answer no_port =
        shell_->call("vnc_connect", R"({"params":{"id":"d","host":"127.0.0.1","port":65536}})");
    EXPECT_FALSE(no_port.resolved);
    EXPECT_NE(no_port.json.find("invalid args"), std::string::npos) << no_port.json;
    // The channel is given here, so the null password is what gets refused; null does not count as
    // a password left out.
    const test::Answer null_password = shell_->call(
        "vnc_connect",
        R"({"params":{"id":"d","host":"h","port":5900,"password":null},"onFrame":{"__channel":1}})");
    EXPECT_FALSE(null_password.resolved);
    EXPECT_NE(null_password.json.find("null, expected a string"), std::string::npos) << null_password.json;
    // Without a password the parameters pass, and the refusal names the missing channel.
    const test::Answer no_channel =
        shell_->call("vnc_connect", R"({"params":{"id":"d","host":"h","port":5900}})");
    EXPECT_FALSE(no_channel.resolved);
    EXPECT_NE(no_channel.json.find("onFrame"), std::string::npos) << no_channel.json;
}

}  // namespace
}  // namespace quorv::ipc
