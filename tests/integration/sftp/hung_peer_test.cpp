// A peer that accepts commands and never finishes them holds the calls that wait on it, and only
// those: a page whose every place is taken by such calls still gets its keystrokes to a healthy
// terminal answered, since stream input is admitted on its own.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "commands_fixture.hpp"
#include "dispatch/origin.hpp"

namespace quorv::sftp::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

class HungPeerTest : public RegisteredConnectionTest {
  protected:
    // The peer's commands find a `find` that does not end while the test runs: it prints a byte
    // now and then until its own file goes with the test's folder at the test's end.
    void make_peer_hang() {
        const std::string bin = tool_dir("hung-bin", {});
        put_file(bin + "/find", "#!/bin/sh\nwhile [ -e \"$0\" ]; do printf x; /bin/sleep 1; done\n", 0755);
        use_path(bin + ":/usr/bin:/bin");
        auto connections = app_->state->ssh_connections;
        auto handle = handle_;
        app_->shell->runtime().block_on([connections, handle]() -> boost::asio::awaitable<void> {
            auto map = co_await connections->lock();
            (*map)["conn-1"].connection = handle;
        }());
    }
};

TEST_F(HungPeerTest, CallsWaitingOnAHungPeerLeaveKeystrokesTheirWay) {
    make_peer_hang();
    const json::object terminal{{"id", "healthy"},
                                {"cols", 80},
                                {"rows", 24},
                                {"shell", "/bin/sh"},
                                {"args", json::array{"-c", "stty raw -echo; exec cat"}}};
    ASSERT_TRUE(call("pty_spawn", terminal).resolved);

    auto page = std::make_shared<dispatch::CallOrigin>();
    const std::string listing = json::serialize(json::object{{"connectionId", "conn-1"}, {"path", scratch_}});
    std::vector<std::future<quorv::test::Answer>> hung;
    for (std::size_t i = 0; i <= dispatch::CallOrigin::kDefaultRunningLimit; ++i)
        hung.push_back(app_->shell->invoke("sftp_list_dir", listing, "main", page).answer);
    EXPECT_EQ(page->running(), dispatch::CallOrigin::kDefaultRunningLimit);
    EXPECT_EQ(page->waiting(), 1u);

    // Keystrokes to the healthy terminal are answered although every place is taken.
    const json::object keys{{"id", "healthy"}, {"data", json::array{'h', 'i'}}};
    auto typed = app_->shell->invoke("pty_write", json::serialize(keys), "main", page).answer;
    const bool answered = typed.wait_for(30s) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the keystrokes waited for the hung calls";
    if (answered) {
        EXPECT_TRUE(typed.get().resolved);
    }
    // The hung listings are still waiting on the peer.
    EXPECT_EQ(hung.front().wait_for(0s), std::future_status::timeout);
    (void)call("pty_close", {{"id", "healthy"}});

    // The connection's end ends them (and lets the test end in order).
    cut_connection();
    for (auto& answer : hung) EXPECT_EQ(answer.wait_for(30s), std::future_status::ready);
}

}  // namespace
}  // namespace quorv::sftp::test
