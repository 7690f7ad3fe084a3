// Where a local terminal's output is handled: its reads, its emits and the scrollback hand-off all
// run on the one executor the command chose for it (a connection loop), in the order read, and
// none of them on the workers that run the command itself.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pty/manager.hpp"
#include "runtime/runtime.hpp"

namespace quorv::pty {
namespace {

using namespace std::chrono_literals;

struct Seen {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::string emitted;
    std::string kept;
    std::promise<void> exited;
};

TEST(PtyOutputThread, ReadsEmitsAndTheScrollbackRunOnTheChosenLoop) {
    runtime::Runtime rt(4, 1);
    const auto loop = rt.connection_loop();
    const std::thread::id loop_thread =
        boost::asio::post(loop, boost::asio::use_future([] { return std::this_thread::get_id(); })).get();

    Seen seen;
    TerminalEnv env;
    env.executor = rt.executor();
    env.output_executor = loop;
    env.output = [&seen](std::string_view, std::string_view text) -> Status {
        std::lock_guard lock(seen.mutex);
        seen.threads.push_back(std::this_thread::get_id());
        seen.emitted += text;
        return ok_status();
    };
    env.scrollback = [&seen](std::string_view id, std::string_view text) {
        std::lock_guard lock(seen.mutex);
        seen.threads.push_back(std::this_thread::get_id());
        seen.kept += std::string(id) + ":" + std::string(text) + ";";
    };
    env.events = [&seen](std::string_view, std::string) -> Status {
        seen.exited.set_value();
        return ok_status();
    };
    auto exited = seen.exited.get_future();

    PtyRegistry registry;
    auto spawned = spawn_local_pty(registry, "t1", std::string("/bin/sh"),
                                   {"-c", "stty -opost; printf one; sleep 0.1; printf two"}, 80, 24, env);
    ASSERT_TRUE(spawned.ok()) << spawned.message();
    ASSERT_EQ(exited.wait_for(20s), std::future_status::ready) << "the terminal's output ended";

    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.emitted, "onetwo");
    std::string expected_kept;
    for (std::size_t at = 0; at < seen.kept.size();) {
        const auto end = seen.kept.find(';', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(seen.kept.substr(at, 3), "t1:") << "each piece is kept under the terminal's id";
        expected_kept += seen.kept.substr(at + 3, end - at - 3);
        at = end + 1;
    }
    EXPECT_EQ(expected_kept, "onetwo") << "the scrollback gets every piece, in the order read";
    ASSERT_FALSE(seen.threads.empty());
    for (const std::thread::id thread : seen.threads) EXPECT_EQ(thread, loop_thread);
    (void)close_local_pty(registry, "t1");
}

}  // namespace
}  // namespace quorv::pty
