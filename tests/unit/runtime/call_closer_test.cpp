// The calls a closer counts as running: a wait for them ends as the last one goes (also one that
// goes while the wait is on its way), and a wait for calls that never end gives their number once
// its time is up instead of waiting on.
#include "runtime/call_closer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <optional>

#include "support.hpp"

namespace quorv::runtime {
namespace {

using namespace testing;

TEST(CallCloserTest, AWaitForRunningCallsEndsWhenTheLastOneGoes) {
    Runtime rt(2, 1);
    CallCloser closer;
    EXPECT_EQ(rt.block_on(closer.ended(20s)), 0u);  // none running: at once
    std::optional<CallCloser::Running> first = closer.run();
    std::optional<CallCloser::Running> second = closer.run();
    closer.close();
    CallCloser::Running late = closer.run();  // counted once closed too
    EXPECT_EQ(closer.running(), 3u);
    auto waiting = asio::co_spawn(rt.executor(), closer.ended(20s), asio::use_future);
    late = CallCloser::Running();
    first.reset();
    EXPECT_EQ(closer.running(), 1u);
    second.reset();
    // Had the last one's going not reached the wait, it would give 1 after its 20 s.
    EXPECT_EQ(waiting.get(), 0u);
}

TEST(CallCloserTest, AWaitForACallThatNeverEndsGivesUpAtItsLimit) {
    Runtime rt(2, 1);
    CallCloser closer;
    CallCloser::Running stuck = closer.run();
    closer.close();
    EXPECT_EQ(rt.block_on(closer.ended(50ms)), 1u);
    // A running call moved keeps its count.
    CallCloser::Running moved = std::move(stuck);
    EXPECT_EQ(closer.running(), 1u);
}

}  // namespace
}  // namespace quorv::runtime
