// LocalCommand runs: its output, then its error output, decoded with U+FFFD for invalid bytes.
#include "ssh/proxy/local_command.hpp"

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"

namespace quorv::ssh::proxy {
namespace {

TEST(SshLocalCommand, OutputThenErrorOutput) {
    runtime::Runtime runtime(1, 1);
    struct Case {
        const char* command;
        const char* expected;
    };
    const Case cases[] = {
        {"printf 'out1\\n'; printf 'err\\n' >&2; printf 'out2\\n'", "out1\nout2\nerr\n"},
        {"echo failing; exit 3", "failing\n"},  // the exit status is not looked at
        {"cat; echo done", "done\n"},           // standard input is empty
        {"printf 'a\\377b'",
         "a\xEF\xBF\xBD"
         "b"},                                      // an invalid byte
        {"printf 'x\\342\\202'", "x\xEF\xBF\xBD"},  // a character cut off at the end
        {"printf '\\342\\202'; printf 'e' >&2",
         "\xEF\xBF\xBD"
         "e"},  // each stream decoded alone
        {"", ""},
    };
    for (const Case& c : cases) {
        auto out = runtime.block_on(run_local_command(c.command));
        ASSERT_TRUE(out) << out.message();
        EXPECT_EQ(*out, c.expected) << c.command;
    }
}

TEST(SshLocalCommand, LargeOutputOnBothStreamsDoesNotStall) {
    auto out = run_local_command_blocking(
        "head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2");
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(out->size(), 600000u);
    EXPECT_EQ(out->find('e'), 300000u);
}

}  // namespace
}  // namespace quorv::ssh::proxy
