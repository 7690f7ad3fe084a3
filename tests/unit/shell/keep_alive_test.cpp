// The page connection's keep-alive rule: when a page is pinged, when it is cut off, and that a page
// which answered is never cut off because the look came late.
#include "shell/keep_alive.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorv::shell {
namespace {

using namespace std::chrono_literals;
using Step = KeepAlive::Step;
using Clock = KeepAlive::Clock;

struct KeepAliveLook {
    Clock::duration now;        // since the start
    Clock::duration last_read;  // since the start
    Step step;
    Clock::duration look_again;  // since the start; unused after a cut
};

struct KeepAliveCase {
    const char* what;
    std::vector<KeepAliveLook> looks;
};

TEST(KeepAlive, PingsASilentPageAndCutsOffOnlyOneThatSentNothingSinceThePing) {
    const Clock::time_point t0{};
    // An idle time of 6 s: a ping after 3 s of silence, the end 3 s after an unanswered ping.
    const std::vector<KeepAliveCase> cases{
        {"a page that spoke lately is left alone", {{1s, 500ms, Step::wait, 3500ms}}},
        {"a silent page is pinged, and cut off when the ping goes unanswered",
         {{3s, 0s, Step::ping, 6s}, {6s, 0s, Step::cut, 0s}}},
        {"a look that comes early after the ping waits for the ping's whole half",
         {{3s, 0s, Step::ping, 6s}, {4s, 0s, Step::wait, 6s}, {6001ms, 0s, Step::cut, 0s}}},
        {"an answer at once, and the next look a little late: pinged again, not cut off",
         {{3s, 0s, Step::ping, 6s}, {6002ms, 3001ms, Step::ping, 9002ms}}},
        {"an answer late in the ping's half: waits for half from the answer",
         {{3s, 0s, Step::ping, 6s}, {6s, 5s, Step::wait, 8s}, {8s, 5s, Step::ping, 11s}}},
        {"a page that answered every ping is never cut off",
         {{3s, 0s, Step::ping, 6s},
          {6050ms, 3010ms, Step::ping, 9050ms},
          {9100ms, 6060ms, Step::ping, 12100ms},
          {12100ms, 9110ms, Step::wait, 12110ms}}},
    };
    for (const KeepAliveCase& c : cases) {
        SCOPED_TRACE(c.what);
        KeepAlive rule(6s);
        for (const KeepAliveLook& look : c.looks) {
            const KeepAlive::Next next = rule.look(t0 + look.now, t0 + look.last_read);
            EXPECT_EQ(next.step, look.step)
                << "at " << std::chrono::duration_cast<std::chrono::milliseconds>(look.now).count() << " ms";
            if (look.step != Step::cut) {
                EXPECT_EQ(next.look_again, t0 + look.look_again);
            }
        }
    }
}

}  // namespace
}  // namespace quorv::shell
