// The tunnel commands through the real dispatcher (no SSH connection: the start and relay are
// tested against sshd in the integration tests).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <regex>
#include <string>

#include "state/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"
#include "tunnel/start.hpp"

namespace quorv::ipc {
namespace {

// Drives the tunnel commands by name with JSON arguments and checks the JSON text that comes back,
// where `resolved` tells success from rejection. Every test gets a new temporary home, application
// state and shell, so the tunnel list starts empty. The create() helper adds a record and returns
// its id for the later start, stop and list calls; it pastes its arguments into the JSON
// unescaped, so they must not contain quotes. The last table checks a plain text function and
// needs no fixture.
class TunnelCommands : public ::testing::Test {
  protected:
    std::string create(const std::string& type = "Local", const std::string& connection = "c1") {
        auto a =
            shell_->call("tunnel_create",
                         R"({"tunnelType":")" + type +
                             R"(","localPort":8080,"remoteHost":"db","remotePort":5432,"connectionId":")" +
                             connection + R"("})");
        // An ASSERT cannot be used in a function that returns a value, so after a rejection the
        // parsing below still runs.
        EXPECT_TRUE(a.resolved) << a.json;
        return std::string(boost::json::parse(a.json).as_object().at("id").as_string());
    }

    // Members are built in this order and destroyed in reverse, so the temporary home outlives the
    // state that works in it, and the state exists before the shell takes it.
    test::TempHome home_;
    std::shared_ptr<state::AppState> state_ = state::AppState::create(home_.data_dir());
    std::shared_ptr<test::TestShell> shell_ = test::TestShell::create(state_);
};

TEST_F(TunnelCommands, CreateAnswersTheRecordWithSnakeCaseMembersInOrder) {
    auto a = shell_->call(
        "tunnel_create",
        R"({"tunnelType":"Dynamic","localPort":0,"remoteHost":"","remotePort":0,"connectionId":"nobody"})");
    ASSERT_TRUE(a.resolved) << a.json;
    // The id must be a version 4 UUID: the third group begins with 4 and the fourth with 8, 9, a
    // or b. The connection `nobody` does not exist, which creation does not check.
    const std::regex shape(
        R"re(\{"id":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}","tunnel_type":"Dynamic","local_port":0,"remote_host":"","remote_port":0,"connection_id":"nobody","active":false,"last_error":""\})re");
    EXPECT_TRUE(std::regex_match(a.json, shape)) << a.json;
}

TEST_F(TunnelCommands, ListShowsEveryRecordAndEqualArgumentsMakeTwo) {
    EXPECT_EQ(shell_->call("tunnel_list").json, "[]");
    const auto first = create();
    const auto second = create();
    EXPECT_NE(first, second);
    const auto list = boost::json::parse(shell_->call("tunnel_list").json).as_array();
    ASSERT_EQ(list.size(), 2u);
}

TEST_F(TunnelCommands, BadArgumentsAreRejectedForTheFirstBadMember) {
    struct Case {
        const char* args;
        const char* names;
    };
    // The type is case-sensitive, and a port must be a JSON number from 0 to 65535, so the text
    // "22" is refused. In the fifth row both the type and the port are bad, and the error names
    // tunnelType, the earlier member.
    const Case cases[] = {
        {R"({"tunnelType":"local","localPort":1,"remoteHost":"h","remotePort":1,"connectionId":"c"})",
         "tunnelType"},
        {R"({"tunnelType":"Local","localPort":65536,"remoteHost":"h","remotePort":1,"connectionId":"c"})",
         "localPort"},
        {R"({"tunnelType":"Local","localPort":-1,"remoteHost":"h","remotePort":1,"connectionId":"c"})",
         "localPort"},
        {R"({"tunnelType":"Local","localPort":"22","remoteHost":"h","remotePort":1,"connectionId":"c"})",
         "localPort"},
        {R"({"tunnelType":"local","localPort":"22","remoteHost":"h","remotePort":1,"connectionId":"c"})",
         "tunnelType"},
        {R"({"tunnelType":"Local","localPort":1,"remoteHost":"h","remotePort":1})", "connectionId"},
    };
    for (const auto& c : cases) {
        auto a = shell_->call("tunnel_create", c.args);
        EXPECT_FALSE(a.resolved) << c.args;
        EXPECT_NE(a.json.find(std::string("invalid args `") + c.names + "` for command `tunnel_create`"),
                  std::string::npos)
            << a.json;
    }
    // A rejected call must leave no record behind.
    EXPECT_EQ(shell_->call("tunnel_list").json, "[]");
}

TEST_F(TunnelCommands, StartAndStopNameWhatIsMissing) {
    auto start = shell_->call("tunnel_start", R"({"tunnelId":"t-none"})");
    EXPECT_FALSE(start.resolved);
    // A rejection is a JSON string, so the expected text includes its quotes.
    EXPECT_EQ(start.json, R"("Tunnel not found: t-none")");
    auto stop = shell_->call("tunnel_stop", R"({"tunnelId":"t-none"})");
    EXPECT_FALSE(stop.resolved);
    EXPECT_EQ(stop.json, R"("Tunnel not found: t-none")");
    // A record whose connection is not live: made, but not started.
    const auto id = create("Local", "gone");
    // The connection is looked up at start, not at creation, so the same record that was accepted
    // above is refused here.
    start = shell_->call("tunnel_start", R"({"tunnelId":")" + id + R"("})");
    EXPECT_FALSE(start.resolved);
    EXPECT_EQ(start.json, R"("Connection not found: gone")");
}

// A tunnel listed active whose connection is gone is not shown running: the list stops it and
// gives it as inactive with the reason.
TEST_F(TunnelCommands, ATunnelOfAnEndedConnectionIsListedInactiveWithTheReason) {
    const auto id = create("Local", "gone");
    // The flag is set directly in the state because a real start would need a live connection. The
    // write guard ends with the coroutine, so the list command can take the lock afterwards.
    shell_->runtime().block_on([&]() -> boost::asio::awaitable<void> {
        auto records = co_await state_->tunnels->tunnels.write();
        records->at(id).active = true;
    }());
    const auto list = boost::json::parse(shell_->call("tunnel_list").json).as_array();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list.at(0).as_object().at("active").as_bool());
    EXPECT_EQ(list.at(0).as_object().at("last_error").as_string(),
              "The SSH connection has ended; the tunnel was stopped");
}

TEST_F(TunnelCommands, StoppingATunnelThatIsNotRunningSucceedsWithAWarning) {
    auto& log = test::LogCapture::get("debug");
    const auto id = create();
    // Clearing after the creation leaves only the lines of the stop calls to be counted.
    log.clear();
    // Stopping twice shows that a stop can be repeated; each call logs one warning, which gives
    // the count of 2 below.
    for (int i = 0; i < 2; ++i) {
        auto stop = shell_->call("tunnel_stop", R"({"tunnelId":")" + id + R"("})");
        EXPECT_TRUE(stop.resolved) << stop.json;
        EXPECT_EQ(stop.json, "null");
    }
    EXPECT_EQ(log.count({id, "not running, marking inactive"}), 2u);
    const auto list = boost::json::parse(shell_->call("tunnel_list").json).as_array();
    EXPECT_FALSE(list.at(0).as_object().at("active").as_bool());
}

TEST(TunnelPortInUse, ReadsTheListenerErrorText) {
    struct Case {
        const char* text;
        bool in_use;
    };
    // The phrase is matched in any letter case, and the error numbers 98 and 10048 are enough
    // without it. Another number, such as 10013, does not count as a port in use.
    const Case cases[] = {
        {"cannot listen on 127.0.0.1:1080: Address already in use", true},
        {"ADDRESS ALREADY IN USE", true},
        {"bind failed (os error 98)", true},
        {"Only one usage of each socket address (os error 10048)", true},
        {"An attempt was made to access a socket (os error 10013)", false},
        {"Permission denied", false},
        {"inuse", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tunnel::port_in_use(c.text), c.in_use) << c.text;
}

}  // namespace
}  // namespace quorv::ipc
