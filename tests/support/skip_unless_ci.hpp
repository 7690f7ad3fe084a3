// Test support: a test that cannot run because something it needs is missing here (a peer the
// project installs, root, a kernel feature the CI machine has) skips on a developer's machine and
// fails under CI (the environment variable CI set, as the CI runner sets it to "true"): there the
// project's own install step has put everything in place, and a skip would hide that it did not.
//
//   if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
//
// A fixture whose SetUp() calls a base SetUp() that may have used it returns when
// `IsSkipped() || HasFatalFailure()`.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace quorv::test {

// True when the environment says this is a CI run: CI set to anything but "", "0" or "false".
inline bool running_under_ci() {
    const char* ci = std::getenv("CI");
    if (ci == nullptr) return false;
    const std::string_view value(ci);
    return !value.empty() && value != "0" && value != "false";
}

}  // namespace quorv::test

// Skips the current test with `reason` outside CI; under CI fails it with `reason`. Either way the
// function it is written in (a test body or SetUp) returns.
#define QUORV_SKIP_UNLESS_CI(reason)                                                                        \
    do {                                                                                                    \
        const auto& quorv_skip_reason_ = (reason);                                                          \
        if (::quorv::test::running_under_ci())                                                              \
            GTEST_FAIL() << quorv_skip_reason_                                                              \
                         << " (a CI run has all that this test needs: there it fails instead of skipping)"; \
        GTEST_SKIP() << quorv_skip_reason_;                                                                 \
    } while (false)
