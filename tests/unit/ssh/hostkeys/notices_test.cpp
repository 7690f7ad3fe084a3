// The events the host-key part sends itself (refusal, connect stages, weak key exchange) and the
// fingerprint text of a key.
#include "ssh/hostkeys/events.hpp"
#include "ssh/hostkeys/fingerprint.hpp"
#include "ssh/hostkeys/kex_notice.hpp"
#include "support.hpp"

namespace quorv::ssh::hostkeys {
namespace {

using test::FakeFrontEnd;
using test::ProcessLog;

// Exercises the reports that need no answer from the user, with the payloads compared as exact
// JSON text. Events pass through front.announcer(), which records them, while warnings are read
// back from the log of the whole process. That log outlives a single test, so the fixture clears
// it first and the exact counts below depend on that. The fingerprint tests at the end work on
// text alone and use neither.
class HostKeyNoticeTest : public ::testing::Test {
  protected:
    HostKeyNoticeTest() { ProcessLog::get().clear(); }

    prompts::Prompts tables;
    // Holds a reference to tables, so tables has to be declared first.
    FakeFrontEnd front{tables};
};

TEST_F(HostKeyNoticeTest, KeyExchangeNoticeFollowsItsTable) {
    struct Case {
        std::string_view kex;
        std::optional<bool> warn_weak_crypto;  // none: no host-key settings
        bool warned;
    };
    const Case cases[] = {
        {"mlkem768x25519-sha256", true, false},
        {"sntrup761x25519-sha512", true, false},
        {"sntrup761x25519-sha512@openssh.com", true, false},
        {"curve25519-sha256", true, true},
        {"curve25519-sha256@libssh.org", true, true},
        {"ecdh-sha2-nistp256", true, true},
        {"diffie-hellman-group14-sha256", true, true},
        {"MLKEM768X25519-SHA256", true, true},  // names are compared exactly
        {"mlkem768x25519-sha256 ", true, true},
        {"curve25519-sha256", false, false},  // WarnWeakCrypto no
        {"curve25519-sha256", std::nullopt, false},
    };
    // A warning needs both a method outside the accepted names and a setting that is present and
    // true. The same curve25519-sha256 therefore warns with true and stays quiet with false or
    // with no setting at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kex));
        // Both records would otherwise carry over between rows: the second row that warns would
        // find two events, and the quiet rows at the end would find earlier warnings in the log.
        front.clear();
        ProcessLog::get().clear();
        // The last member lists the methods the build lacks. Empty here, it gives "missing":[] in
        // the payload.
        KexNoticeTarget target{"server.test", 2222, c.warn_weak_crypto, front.announcer(), {}};
        EXPECT_EQ(check_kex_algorithm(target, c.kex), c.warned);
        auto sent = front.sent();
        const std::string line = "WARN quorv_lib::ssh::client: server.test:2222 uses the key exchange " +
                                 std::string(c.kex) + ", which is not post-quantum";
        if (c.warned) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].event, "ssh-weak-kex");
            // An empty window name is what the announcer receives for an event not aimed at one
            // window.
            EXPECT_EQ(sent[0].window, "");
            EXPECT_EQ(sent[0].payload, R"({"host":"server.test","port":2222,"kex":")" + std::string(c.kex) +
                                           R"(","missing":[]})");
            EXPECT_EQ(ProcessLog::get().count(line), 1u);
        } else {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(ProcessLog::get().count("not post-quantum"), 0u);
        }
    }
}

TEST_F(HostKeyNoticeTest, KeyExchangeNoticeWithoutAFrontEndIsOnlyLoggedAndEveryExchangeCounts) {
    // The first empty pair of braces is the announcer: with nobody listening the check still
    // returns true and still logs.
    KexNoticeTarget target{"server.test", 22, true, {}, {}};
    EXPECT_TRUE(check_kex_algorithm(target, "curve25519-sha256"));
    EXPECT_TRUE(check_kex_algorithm(target, "curve25519-sha256"));
    EXPECT_EQ(ProcessLog::get().count("server.test:22 uses the key exchange curve25519-sha256"), 2u)
        << "no memory of an earlier warning";
}

// A build whose library lacks the post-quantum methods says so: upgrading the server would not help.
TEST_F(HostKeyNoticeTest, KeyExchangeNoticeNamesTheMethodsThisBuildLacks) {
    // The caller passes the lacking methods in, so this case can be tested whatever the linked SSH
    // library supports.
    KexNoticeTarget target{
        "server.test", 22, true, front.announcer(), {"mlkem768x25519-sha256", "sntrup761x25519-sha512"}};
    EXPECT_TRUE(check_kex_algorithm(target, "curve25519-sha256"));
    auto sent = front.sent();
    ASSERT_EQ(sent.size(), 1u);
    // The methods appear in the order given, both in this array and in the comma-separated end of
    // the log line.
    EXPECT_EQ(sent[0].payload, R"({"host":"server.test","port":22,"kex":"curve25519-sha256",)"
                               R"("missing":["mlkem768x25519-sha256","sntrup761x25519-sha512"]})");
    EXPECT_EQ(ProcessLog::get().count("server.test:22 uses the key exchange curve25519-sha256, which is not "
                                      "post-quantum: this build's SSH library lacks mlkem768x25519-sha256, "
                                      "sntrup761x25519-sha512"),
              1u);
}

TEST_F(HostKeyNoticeTest, ARefusedHostKeyIsLoggedAndSentOnlyWhenSomebodyListens) {
    emit_hostkey_refused(front.announcer(), "server.test", 22, "No host key is known");
    auto sent = front.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "ssh-hostkey-refused");
    EXPECT_EQ(sent[0].payload, R"({"host":"server.test","port":22,"reason":"No host key is known"})");

    // With an empty announcer the log line is the one trace of this refusal, so it has to be
    // written regardless of who listens.
    emit_hostkey_refused({}, "quiet.test", 2200, "refused");
    EXPECT_EQ(
        ProcessLog::get().count("WARN quorv_lib::ssh::client: Host key for server.test:22 refused: No host "
                                "key is known"),
        1u);
    EXPECT_EQ(
        ProcessLog::get().count("WARN quorv_lib::ssh::client: Host key for quiet.test:2200 refused: refused"),
        1u);

    // From here the announcer returns an error before it records the event, so the count stays at
    // the one sent earlier.
    front.fail_event("ssh-hostkey-refused");
    emit_hostkey_refused(front.announcer(), "server.test", 22, "again");  // a failed send is dropped
    EXPECT_EQ(front.sent().size(), 1u);
}

TEST_F(HostKeyNoticeTest, StagesCarryTheConnectionIdAndNobodyFollowingMeansNoSink) {
    StageSink stage = connect_stage_sink(front.announcer(), "c-42");
    ASSERT_TRUE(stage);
    // The sink takes plain stage names and adds the connection id itself; one event per call, in
    // call order, is what the checks on the first and last payload rely on.
    for (auto s : {"connect", "kex", "hostkey", "auth", "shell"}) stage(s);
    auto sent = front.sent("ssh-connect-stage");
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].payload, R"({"id":"c-42","stage":"connect"})");
    EXPECT_EQ(sent[4].payload, R"({"id":"c-42","stage":"shell"})");
    // A sink that tests false lets the caller see that there is nobody to report to.
    EXPECT_FALSE(connect_stage_sink({}, "c-43"));
}

TEST(HostKeyFingerprint, MatchesSshKeygen) {
    // ssh-keygen -lf: 256 SHA256:Sx9DHAR4C1wzorXWHq3/nqgJaUzgKA3snaoRoW7oMrw (ED25519)
    auto fingerprint = host_key_fingerprint_of_base64(
        "AAAAC3NzaC1lZDI1NTE5AAAAIBEg4Niji9I1+WTI8V5biMoYXRfv6ntSpWqTrOVzlJ+n");
    ASSERT_TRUE(fingerprint);
    // The hash is taken over the decoded key bytes, not over their base64 text. Its 32 bytes give
    // 43 base64 characters once the trailing = is dropped, as ssh-keygen prints them.
    EXPECT_EQ(*fingerprint, "Sx9DHAR4C1wzorXWHq3/nqgJaUzgKA3snaoRoW7oMrw");
    // The space and the exclamation mark are outside the base64 alphabet, so the result is an
    // error and not the hash of a part of the input.
    EXPECT_FALSE(host_key_fingerprint_of_base64("not base64!").ok());
}

TEST(HostKeyFingerprint, TextDropsTheStandardPrefixOnly) {
    EXPECT_EQ(fingerprint_text("SHA256:Sx9DHAR4C1wzorXWHq3"), "Sx9DHAR4C1wzorXWHq3");
    EXPECT_EQ(fingerprint_text("SHA256:"), "");
    // The colon belongs to the prefix and letter case counts, so this text and sha256:abc come
    // back whole. MD5 keeps its label too, which still tells the two kinds of fingerprint apart.
    EXPECT_EQ(fingerprint_text("SHA256"), "SHA256");
    EXPECT_EQ(fingerprint_text("MD5:aa:bb"), "MD5:aa:bb");
    EXPECT_EQ(fingerprint_text("sha256:abc"), "sha256:abc");
}

}  // namespace
}  // namespace quorv::ssh::hostkeys
