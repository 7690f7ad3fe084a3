// The forward-only session of SessionType none.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include "shell_fakes.hpp"
#include "ssh/shell/forward_only.hpp"

namespace quorv::ssh::shell::test {
namespace {

namespace asio = boost::asio;

struct ForwardOnlyRun {
    ForwardOnlyRun(runtime::Runtime& rt, EventRecorder& recorder) {
        auto [sender, receiver] = control::make_command_queue();
        input = std::move(sender);
        ForwardOnlyInputs inputs;
        inputs.connection_id = "f1";
        inputs.input = std::move(receiver);
        inputs.output = recorder.output();
        inputs.events = recorder.events();
        auto promise = std::make_shared<std::promise<void>>();
        done = promise->get_future();
        asio::co_spawn(asio::make_strand(rt.executor()), run_forward_only(std::move(inputs)),
                       [promise](std::exception_ptr) { promise->set_value(); });
    }
    bool finished() { return done.wait_for(30s) == std::future_status::ready; }

    control::SshCommandSender input;
    std::future<void> done;
};

TEST(ForwardOnly, TheNoticeComesOnceOnReadyAndInputIsDropped) {
    runtime::Runtime rt(2, 1);
    EventRecorder recorder;
    ForwardOnlyRun run(rt, recorder);
    run.input.send(typed("ls\r"));
    run.input.send(resize(80, 24));
    run.input.send(ready());
    run.input.send(ready());
    run.input.send(close_command());
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(recorder.all(), (std::vector<Recorded>{{"ssh-data-f1", std::string(kForwardOnlyNotice)},
                                                     {"ssh-exit-f1", "null"}}));
    EXPECT_EQ(kForwardOnlyNotice.size(), 107u);
}

TEST(ForwardOnly, CloseBeforeReadyGivesOnlyTheExit) {
    runtime::Runtime rt(2, 1);
    EventRecorder recorder;
    ForwardOnlyRun run(rt, recorder);
    run.input.send(close_command());
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(recorder.all(), (std::vector<Recorded>{{"ssh-exit-f1", "null"}}));
}

TEST(ForwardOnly, DroppedSendersEndTheSession) {
    runtime::Runtime rt(2, 1);
    EventRecorder recorder;
    ForwardOnlyRun run(rt, recorder);
    run.input = {};
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(recorder.exits("f1"), (std::vector<std::string>{"null"}));
}

}  // namespace
}  // namespace quorv::ssh::shell::test
