// Monitoring hosts that print text of their own: a login whose forced command greets with lines
// that look like the sampled files before running the command, and a PATH whose first `head`,
// `df` and `who` print garbage. The host is this machine, so what is measured is checked against
// its own readings; what the host garbled is absent, never a wrong figure.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "ssh_monitoring_fixture.hpp"

namespace quorv::monitoring::test {
namespace {

namespace json = boost::json;

// Five lines before every command, each of them shaped like a section of the answer.
class GreetingHost : public SshMonitoring {
  protected:
    void prepare_host(testpeers::SshdOptions& options) override {
        write_tool("greet",
                   "echo 'Welcome to the test host.'\n"
                   "echo 'cpu  1 1 1'\n"
                   "echo '/dev/banner 1 1 1 99% /'\n"
                   "echo 'MemTotal: 1 kB'\n"
                   "echo '===QUORV_SEP==='\n"
                   "exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n");
        options.extra_lines.push_back("ForceCommand " + (bin_.path() / "greet").string());
    }
};

TEST_F(GreetingHost, TheGreetingIsNotReadAsTheAnswer) {
    ASSERT_TRUE(app_.call("monitoring_start", {{"connectionId", "conn-1"}}).resolved);
    auto stats = app_.first_stats("conn-1");
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->at("ramTotal").to_number<std::uint64_t>(), local_mem_total());
    EXPECT_LE(stats->at("ramUsed").to_number<std::uint64_t>(), local_mem_total());
    EXPECT_EQ(stats->at("disk").as_double(), local_disk_percent());
    EXPECT_EQ(stats->at("users"), json::parse(R"j(["adam@pts/0","zoe@pts/1 (192.0.2.20)"])j"));
    ASSERT_TRUE(stats->at("cpu").is_double()) << json::serialize(*stats);
    EXPECT_GE(stats->at("cpu").as_double(), 0.0);
    EXPECT_LE(stats->at("cpu").as_double(), 100.0);
    EXPECT_TRUE(stats->at("netDown").is_number()) << json::serialize(*stats);
    EXPECT_GT(stats->at("sampledAt").to_number<std::uint64_t>(), 0u);
}

// `head` answers nonsense, `df` a use of 250 %, `w` is missing and `who` prints control and bidi
// characters.
class GarblingHost : public SshMonitoring {
  protected:
    void prepare_host(testpeers::SshdOptions&) override {
        write_tool("head", "echo 'cpu  x y z'; echo 'cpu 18446744073709551615 1 1 1 1 1'\n");
        write_tool("df",
                   "echo 'Filesystem 1024-blocks Used Available Capacity Mounted on'\n"
                   "echo '/dev/vda 10 5 5 250% /'\n");
        write_tool("w", "exit 1\n");
        write_tool("who", "printf 'mallory\\033[2J pts/7\\n\\342\\200\\256nimda tty1\\n'\n");
    }
};

TEST_F(GarblingHost, WhatDoesNotParseIsAbsentAndTheRestIsExact) {
    ASSERT_TRUE(app_.call("monitoring_start", {{"connectionId", "conn-1"}}).resolved);
    auto stats = app_.first_stats("conn-1");
    ASSERT_TRUE(stats);
    EXPECT_TRUE(stats->at("cpu").is_null()) << json::serialize(*stats);
    EXPECT_TRUE(stats->at("disk").is_null()) << json::serialize(*stats);
    EXPECT_EQ(stats->at("ramTotal").to_number<std::uint64_t>(), local_mem_total());
    EXPECT_TRUE(stats->at("netUp").is_number());
    // The sessions as the host wrote them: the page shows their control characters escaped.
    EXPECT_EQ(stats->at("users"), json::parse("[\"mallory\\u001b[2J@pts/7\",\"\\u202enimda@tty1\"]"));
}

}  // namespace
}  // namespace quorv::monitoring::test
