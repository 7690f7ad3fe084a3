// Writing known_hosts: formatted lines parse back, appends keep the last line whole, rewrites
// keep every other line byte for byte, and concurrent appends and rewrites (threads and
// processes) lose no line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "blobs.hpp"
#include "ssh/knownhosts/digest.hpp"
#include "ssh/knownhosts/hostfile.hpp"
#include "ssh/knownhosts/hostfile_write.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::knownhosts {
namespace {

namespace fs = std::filesystem;
using quorv::test::read_file;
using quorv::test::write_file;

// Gives the bytes 1, 2, 3 and so on, wrapping to 0 after 255, so hashed output is repeatable. The
// counter sits behind a shared pointer, so copies of the source continue one sequence and do not
// restart it.
RandomSource counting_random() {
    auto next = std::make_shared<std::uint8_t>(0);
    return [next](std::span<std::uint8_t> out) {
        for (auto& b : out) b = ++*next;
    };
}

const std::string kWrittenEd = base64_encode(blobs::ed25519(1));

TEST(KnownHostsFormat, PlainAndHashedLines) {
    const std::vector<std::string> names{"Web01", "10.0.0.7"};
    // Plain names share one line, joined by commas and written in lower case.
    EXPECT_EQ(format_known_hosts_lines(names, "ssh-ed25519", blobs::ed25519(1), false, counting_random()),
              "web01,10.0.0.7 ssh-ed25519 " + kWrittenEd + "\n");
    // Without names there is nothing to record, so the text is empty and not a line without a
    // host.
    EXPECT_EQ(format_known_hosts_lines({}, "ssh-ed25519", blobs::ed25519(1), false, counting_random()), "");
    EXPECT_EQ(format_known_hosts_lines(std::vector<std::string>{"h"}, "rsa-sha2-512",
                                       blobs::rsa(256, 0xC5, "rsa-sha2-512"), false, counting_random()),
              "h ssh-rsa " + base64_encode(blobs::rsa(256)) + "\n")
        << "the canonical name and blob";

    auto random = counting_random();
    // A hash can hold just one name, so two names give two lines, each with its own salt drawn
    // from the same source.
    const std::string hashed =
        format_known_hosts_lines(names, "ssh-ed25519", blobs::ed25519(1), true, random);
    auto parsed = parse_known_hosts_text(hashed, "f");
    ASSERT_EQ(parsed.entries.size(), 2u);
    // The name was given as Web01. It matches in lower case because the case is folded before
    // hashing, which matters since hashed names are compared exactly.
    EXPECT_TRUE(entry_matches_name(parsed.entries[0], "web01"));
    EXPECT_FALSE(entry_matches_name(parsed.entries[0], "10.0.0.7"));
    EXPECT_TRUE(entry_matches_name(parsed.entries[1], "10.0.0.7"));
    EXPECT_NE(std::get<HashedHost>(parsed.entries[0].host_field).salt,
              std::get<HashedHost>(parsed.entries[1].host_field).salt);
    // With the system source, two runs over the same input must differ, as each draws a fresh
    // salt.
    EXPECT_NE(format_known_hosts_lines(std::vector<std::string>{"a"}, "ssh-ed25519", blobs::ed25519(1), true,
                                       system_random()),
              format_known_hosts_lines(std::vector<std::string>{"a"}, "ssh-ed25519", blobs::ed25519(1), true,
                                       system_random()));
}

TEST(KnownHostsRewrite, KeepsOtherLinesAndAddsMissingKeys) {
    const std::string rsa = base64_encode(blobs::rsa(256));
    // The text mixes what a rewrite must leave alone: a CRLF comment, a revoked line, another
    // host, a broken line and a last line without a newline. Only the plain web1 lines are open to
    // change.
    const std::string text = "# mine\r\nweb1 ssh-rsa " + rsa + "\n@revoked web1 ssh-rsa " + rsa +
                             "\nother ssh-rsa " + rsa + "\nweb1,alias ssh-ed25519 " + kWrittenEd +
                             "\nbroken line\nlast";
    const std::vector<std::string> names{"web1"};
    const std::vector<KeyToRecord> same{{"ssh-rsa", blobs::rsa(256)}, {"ssh-ed25519", blobs::ed25519(1)}};
    // Both keys are already recorded for web1, so nothing is added and even the missing final
    // newline stays missing.
    EXPECT_EQ(rewrite_known_hosts(text, names, same, false, counting_random()), text) << "byte for byte";

    const std::vector<KeyToRecord> rotated{{"ssh-ed25519", blobs::ed25519(1)},
                                           {"ssh-ed25519", blobs::ed25519(5)}};
    // The RSA key is no longer wanted, so its plain line goes while the revoked line with the same
    // key stays. The alias line is kept whole because its key is still wanted. Key 5 is new and is
    // appended, after "last" has been given its newline.
    EXPECT_EQ(rewrite_known_hosts(text, names, rotated, false, counting_random()),
              "# mine\r\n@revoked web1 ssh-rsa " + rsa + "\nother ssh-rsa " + rsa +
                  "\nweb1,alias ssh-ed25519 " + kWrittenEd + "\nbroken line\nlast\nweb1 ssh-ed25519 " +
                  base64_encode(blobs::ed25519(5)) + "\n");

    const std::vector<std::string> two{"web1", "10.0.0.7"};
    const std::vector<KeyToRecord> only_ed{{"ssh-ed25519", blobs::ed25519(1)}};
    // Dropping the RSA line takes away the only line for 10.0.0.7. The Ed25519 key is already
    // there for web1, so the added line names just the address and does not repeat web1.
    EXPECT_EQ(rewrite_known_hosts("web1,10.0.0.7 ssh-rsa " + rsa + "\nweb1 ssh-ed25519 " + kWrittenEd + "\n",
                                  two, only_ed, false, counting_random()),
              "web1 ssh-ed25519 " + kWrittenEd + "\n10.0.0.7 ssh-ed25519 " + kWrittenEd + "\n");
    EXPECT_EQ(names_without_key(two, 1), std::vector<std::string>{"10.0.0.7"});
}

class KnownHostsFiles : public ::testing::Test {
  protected:
    // Must be declared before file, whose initializer calls home.root(); members are initialized
    // in the order of declaration.
    quorv::test::TempHome home;
    fs::path file = home.root() / "dot-ssh" / "sub" / "known_hosts";
};

TEST_F(KnownHostsFiles, AppendCompletesTheLastLineAndCreatesFolders) {
    // The parent folders are created on the way, and a line given without a newline gets one.
    ASSERT_TRUE(append_known_hosts_line(file, "a ssh-ed25519 X"));
    EXPECT_EQ(read_file(file), "a ssh-ed25519 X\n");
    // Without a newline put in first, the new line would run on from the old one and spoil both
    // entries. An empty file has no line to complete, so it must not gain a blank one.
    write_file(file, "no newline");
    ASSERT_TRUE(append_known_hosts_line(file, "b\n"));
    EXPECT_EQ(read_file(file), "no newline\nb\n");
    write_file(file, "");
    ASSERT_TRUE(append_known_hosts_line(file, "c\n"));
    EXPECT_EQ(read_file(file), "c\n");
}

TEST_F(KnownHostsFiles, ReplaceKeepsABackupAndSkipsUnchangedTexts) {
    write_file(file, "old\n");
    // The result has two levels: whether the call succeeded, and inside it whether the file was
    // replaced. Returning the same text is a success that reports false.
    auto same = replace_known_hosts_file(file, [](std::string_view t) { return std::string(t); });
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
    auto changed =
        replace_known_hosts_file(file, [](std::string_view t) { return std::string(t) + "new\n"; });
    ASSERT_TRUE(changed) << changed.message();
    EXPECT_TRUE(*changed);
    EXPECT_EQ(read_file(file), "old\nnew\n");
    // The backup holds the text from just before the change.
    EXPECT_EQ(read_file(file.string() + ".old"), "old\n");
    // A missing file is an error here and is not created, unlike with an append.
    auto missing =
        replace_known_hosts_file(file.parent_path() / "absent", [](std::string_view) { return "x"; });
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(Errc::not_found));
}

// Each writer appends its lines one by one while another rewrites the file again and again
// (adding one line each time): without the lock, a rewrite that read the file before an append
// renames its text over it and the appended line is gone.
TEST_F(KnownHostsFiles, ConcurrentAppendsAndRewritesLoseNoLine) {
    // The file must exist before the rewriter starts, since replacing a missing file fails with
    // not_found.
    ASSERT_TRUE(append_known_hosts_line(file, "start\n"));
    constexpr int kLines = 150;
    constexpr int kRewrites = 60;
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        // The children are forked before the rewriter thread is started. A forked child gets only
        // the calling thread, so a lock held by another thread at that moment would stay locked in
        // it.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child reports through its exit status, because a failed expectation in its own
        // memory would not reach the parent. Leaving with _exit also skips destructors and exit
        // handlers, which belong to the parent's run of the test.
        if (pid == 0) {
            for (int i = 0; i < kLines; ++i) {
                const std::string line =
                    "w" + std::to_string(writer) + "-" + std::to_string(i) + " ssh-ed25519 X\n";
                if (!append_known_hosts_line(file, line)) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // Until the join, failures use EXPECT and not ASSERT: an early return would destroy a joinable
    // std::thread, which terminates the program.
    std::thread rewriter([&] {
        for (int i = 0; i < kRewrites; ++i) {
            // Each rewrite adds a line, so the text differs every time and the file really is
            // replaced.
            auto r = replace_known_hosts_file(
                file, [i](std::string_view t) { return std::string(t) + "r-" + std::to_string(i) + "\n"; });
            EXPECT_TRUE(r) << r.message();
        }
    });
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The writers have been waited for and the rewriter is joined, so the file is at rest when it
    // is read.
    rewriter.join();
    const std::string text = read_file(file);
    const auto lines = split_known_hosts_lines(text);
    // 1 start line, 2 * 150 appended and 60 from rewrites make 361. The exact count catches a
    // doubled line as well as a lost one.
    EXPECT_EQ(lines.size(), 1u + 2 * kLines + kRewrites);
    for (int writer = 0; writer < 2; ++writer)
        for (int i = 0; i < kLines; ++i) {
            // Looking up each appended line by its full text shows which one is gone and that none
            // was torn or merged with a neighbour.
            const std::string line =
                "w" + std::to_string(writer) + "-" + std::to_string(i) + " ssh-ed25519 X";
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        }
}

}  // namespace
}  // namespace quorv::ssh::knownhosts
