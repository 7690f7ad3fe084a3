// A test whose peer is missing: skipped on a developer's machine, failed under CI. CTest runs this
// program twice (tests/support/CMakeLists.txt): once without CI, where it must say SKIPPED and
// pass, and once with CI=true, where it must fail.
#include <gtest/gtest.h>

#include "support/skip_unless_ci.hpp"

TEST(SkipUnlessCi, AMissingPeerSkipsOnlyOutsideCi) {
    QUORV_SKIP_UNLESS_CI("the test peer quorv-no-such-peer is not installed");
    ADD_FAILURE() << "the test went on past a missing peer";
}
