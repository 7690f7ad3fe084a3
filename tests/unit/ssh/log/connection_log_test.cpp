#include "ssh/log/connection_log.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "process_log.hpp"

namespace quorv::ssh::log {
namespace {

std::vector<std::string> own_verbose() {
    return {};
}

struct Queue {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool closed = false;
    LineSender sender() {
        return [this](std::string line) {
            std::lock_guard lock(mutex);
            if (closed) return false;
            lines.push_back(std::move(line));
            return true;
        };
    }
};

TEST(ConnectionLogTest, LevelsChooseWhichRecordsBecomeLines) {
    struct Case {
        std::string level;
        RecordOrigin origin;
        LogLevel record;
        std::optional<std::string> line;  // nothing: not shown
    };
    const Case cases[] = {
        {"DEBUG2", RecordOrigin::quorv, LogLevel::debug, "debug1: text"},
        {"DEBUG2", RecordOrigin::quorv, LogLevel::trace, "debug2: text"},
        {"debug2", RecordOrigin::library, LogLevel::trace, "debug2: text"},
        {"DEBUG1", RecordOrigin::quorv, LogLevel::trace, std::nullopt},
        {"DEBUG", RecordOrigin::quorv, LogLevel::debug, "debug1: text"},
        {"INFO", RecordOrigin::quorv, LogLevel::debug, std::nullopt},
        {"INFO", RecordOrigin::quorv, LogLevel::trace, std::nullopt},
        {"INFO", RecordOrigin::quorv, LogLevel::warn, "text"},
        {"INFO", RecordOrigin::quorv, LogLevel::error, "text"},
        {"INFO", RecordOrigin::quorv, LogLevel::info, std::nullopt},
        {"VERBOSE", RecordOrigin::quorv, LogLevel::info, "text"},
        {"ERROR", RecordOrigin::quorv, LogLevel::warn, std::nullopt},
        {"ERROR", RecordOrigin::quorv, LogLevel::error, "text"},
        {"QUIET", RecordOrigin::quorv, LogLevel::error, std::nullopt},
        {"FATAL", RecordOrigin::quorv, LogLevel::error, std::nullopt},
        {"nonsense", RecordOrigin::quorv, LogLevel::warn, "text"},  // unknown level: INFO
        {"nonsense", RecordOrigin::quorv, LogLevel::info, std::nullopt},
    };
    ConnectionLogRegistry registry;
    for (const auto& c : cases) {
        auto log = registry.open(c.level, own_verbose());
        make_connection_log_sink(log, c.origin)(c.record, "text");
        auto lines = log->take_lines();
        if (c.line) {
            EXPECT_EQ(lines, std::vector<std::string>{*c.line}) << c.level;
        } else {
            EXPECT_TRUE(lines.empty()) << c.level << " " << static_cast<int>(c.record);
        }
    }
}

TEST(ConnectionLogTest, AbsentLevelIsInfo) {
    ConnectionLogRegistry registry;
    auto log = registry.open(std::nullopt, {});
    EXPECT_EQ(log->level(), OpenSshLogLevel::info);
}

TEST(ConnectionLogTest, LibraryDebugRecordsStopByLevelOnceATerminalAttaches) {
    ConnectionLogRegistry registry;
    auto log = registry.open("DEBUG3", {});
    auto library = make_connection_log_sink(log, RecordOrigin::library);
    auto own = make_connection_log_sink(log, RecordOrigin::quorv);
    library(LogLevel::debug, "ssh_connect: before");
    Queue queue;
    auto backlog = subscribe_connection_log(*log, queue.sender());
    EXPECT_EQ(backlog, std::vector<std::string>{"debug1: ssh_connect: before"});
    library(LogLevel::debug, "ssh_packet_send: chatter");
    library(LogLevel::warn, "ssh_socket: trouble");
    own(LogLevel::debug, "our own line");
    EXPECT_EQ(queue.lines, (std::vector<std::string>{"ssh_socket: trouble", "debug1: our own line"}));
}

TEST(ConnectionLogTest, SubscriberGetsTheBacklogThenNewLinesInOrder) {
    ConnectionLogRegistry registry;
    auto log = registry.open("VERBOSE", {});
    auto sink = make_connection_log_sink(log);
    for (int i = 0; i < 3; ++i) sink(LogLevel::info, "early " + std::to_string(i));
    Queue queue;
    auto backlog = subscribe_connection_log(*log, queue.sender());
    EXPECT_EQ(backlog, (std::vector<std::string>{"early 0", "early 1", "early 2"}));
    EXPECT_TRUE(log->attached());
    EXPECT_TRUE(log->take_lines().empty());

    // Lines from several threads: each thread's own lines keep their order.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) sink(LogLevel::info, std::to_string(t) + ":" + std::to_string(i));
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_EQ(queue.lines.size(), 800u);
    int next[4] = {0, 0, 0, 0};
    for (const auto& line : queue.lines) {
        int t = line[0] - '0';
        EXPECT_EQ(line.substr(2), std::to_string(next[t]++));
    }

    // The session ends: nothing more goes to the terminal.
    end_connection_log_session(*log);
    sink(LogLevel::info, "after the session");
    EXPECT_EQ(queue.lines.size(), 800u);
    EXPECT_EQ(log->take_lines(), std::vector<std::string>{"after the session"});
}

TEST(ConnectionLogTest, AClosedQueueIsNoSinkAndLinesAreBufferedAgain) {
    ConnectionLogRegistry registry;
    auto log = registry.open("INFO", {});
    Queue queue;
    (void)subscribe_connection_log(*log, queue.sender());
    log->append_line("delivered");
    queue.closed = true;
    log->append_line("kept");
    EXPECT_EQ(queue.lines, std::vector<std::string>{"delivered"});
    EXPECT_EQ(log->take_lines(), std::vector<std::string>{"kept"});
}

TEST(ConnectionLogTest, BufferKeepsAtMostFiveThousandLines) {
    ConnectionLogRegistry registry;
    auto log = registry.open("INFO", {});
    for (int i = 0; i < 5003; ++i) log->append_line(std::to_string(i));
    auto lines = log->take_lines();
    ASSERT_EQ(lines.size(), 5000u);
    EXPECT_EQ(lines.back(), "4999");
    log->append_line("room again");
    EXPECT_EQ(log->take_lines(), std::vector<std::string>{"room again"});
}

TEST(ConnectionLogTest, BannerLinesKeepEmptyOnesAndFollowTheLevel) {
    ConnectionLogRegistry registry;
    auto info = registry.open("INFO", {});
    record_banner(*info, "Welcome\r\n\r\nAuthorized use only\r\n");
    EXPECT_EQ(info->take_lines(), (std::vector<std::string>{"Welcome", "", "Authorized use only"}));
    auto quiet = registry.open("QUIET", {});
    record_banner(*quiet, "Welcome\r\n");
    EXPECT_TRUE(quiet->take_lines().empty());
    auto error = registry.open("ERROR", {});
    record_banner(*error, "Welcome\r\n");
    EXPECT_TRUE(error->take_lines().empty());
}

TEST(ConnectionLogTest, ControlCharactersAreEscapedInOctal) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"a\x1b[31mb", "a\\033[31mb"},
        {"tab\tkept", "tab\tkept"},
        {"nl\nand\rcr", "nl\\012and\\015cr"},
        {"next\xC2\x85line", "next\\302\\205line"},
        {"del\x7f", "del\\177"},
        {"back\\slash", "back\\slash"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xFF", "bad\\377"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_log_line(c.in), c.out) << c.out;
    ConnectionLogRegistry registry;
    auto log = registry.open("INFO", {});
    make_connection_log_sink(log)(LogLevel::warn, "esc\x1b here");
    EXPECT_EQ(log->take_lines(), std::vector<std::string>{"esc\\033 here"});
}

TEST(ConnectionLogTest, LogVerboseLetsMatchingDebugRecordsThrough) {
    EXPECT_EQ(parse_log_verbose(std::vector<std::string>{"kex.c:*:*,,packet.c", "::12", "a:b()"}),
              (std::vector<LogVerboseEntry>{
                  {"kex.c", "*", "*"}, {"packet.c", "*", "*"}, {"*", "*", "12"}, {"a", "b()", "*"}}));

    ConnectionLogRegistry registry;
    auto log = registry.open("INFO", std::vector<std::string>{"transport.cpp:*:*"});
    log->record(LogRecord{RecordOrigin::quorv, LogLevel::debug, "from transport",
                          "src/ssh/client/transport.cpp", "", 12});
    log->record(
        LogRecord{RecordOrigin::quorv, LogLevel::debug, "from elsewhere", "src/ssh/client/auth.cpp", "", 12});
    EXPECT_EQ(log->take_lines(), std::vector<std::string>{"debug1: from transport"});

    auto by_function = registry.open("INFO", std::vector<std::string>{"*:ssh_kex*():*"});
    auto library = make_connection_log_sink(by_function, RecordOrigin::library);
    library(LogLevel::trace, "ssh_kex_select_methods: chose curve25519");
    library(LogLevel::trace, "ssh_packet_send: noise");
    EXPECT_EQ(by_function->take_lines(),
              std::vector<std::string>{"debug2: ssh_kex_select_methods: chose curve25519"});

    EXPECT_TRUE(match_pattern("kex.c", "k?x.*"));
    EXPECT_FALSE(match_pattern("kex.c", "kex"));
    EXPECT_TRUE(match_pattern("", "*"));
    EXPECT_FALSE(match_pattern("", "?"));
}

TEST(ConnectionLogTest, RegistryIdsInterestAndClosing) {
    ConnectionLogRegistry registry;
    EXPECT_EQ(registry.interest(), 0);
    auto a = registry.open("ERROR", {});
    EXPECT_EQ(a->id(), 1u);
    EXPECT_EQ(registry.interest(), 1);
    {
        ConnectionLogGuard guard(registry, registry.open("DEBUG1", {}));
        EXPECT_EQ(guard.log()->id(), 2u);
        EXPECT_EQ(registry.interest(), 4);
        EXPECT_EQ(registry.find(2), guard.log());
        auto v = registry.open("QUIET", std::vector<std::string>{"x.c"});
        EXPECT_EQ(registry.interest(), 5);
        registry.close(*v);
        EXPECT_EQ(registry.interest(), 4);
    }
    EXPECT_EQ(registry.find(2), nullptr);
    EXPECT_EQ(registry.interest(), 1);
    EXPECT_EQ(registry.open_count(), 1u);
    registry.close(*a);
    EXPECT_EQ(registry.interest(), 0);
    // A closed log still works for its holders.
    a->append_line("still");
    EXPECT_EQ(a->take_lines(), std::vector<std::string>{"still"});
}

TEST(ConnectionLogTest, FailedConnectShowsTheErrorABlankLineAndTheLines) {
    ConnectionLogRegistry registry;
    auto log = registry.open("VERBOSE", {});
    auto sink = make_connection_log_sink(log);
    EXPECT_EQ(error_with_log_lines("Connection failed: refused", *log), "Connection failed: refused");
    sink(LogLevel::info, "Connecting to db1 port 22");
    sink(LogLevel::info, "Connection refused");
    EXPECT_EQ(error_with_log_lines("Connection failed: refused", *log),
              "Connection failed: refused\n\nConnecting to db1 port 22\nConnection refused");
}

TEST(ConnectionLogTest, LibraryVerbosityFollowsTheLevel) {
    ConnectionLogRegistry registry;
    EXPECT_EQ(registry.open("QUIET", {})->library_verbosity(), 0);
    EXPECT_EQ(registry.open("INFO", {})->library_verbosity(), 1);
    EXPECT_EQ(registry.open("DEBUG1", {})->library_verbosity(), 2);
    EXPECT_EQ(registry.open("DEBUG3", {})->library_verbosity(), 3);
    EXPECT_EQ(registry.open("QUIET", std::vector<std::string>{"a.c"})->library_verbosity(), 3);
    EXPECT_EQ(library_record_level(1), LogLevel::warn);
    EXPECT_EQ(library_record_level(2), LogLevel::debug);
    EXPECT_EQ(library_record_level(3), LogLevel::trace);
    EXPECT_EQ(library_record_level(4), LogLevel::trace);
}

// No secret passes: neither into the connection log nor into the application log.
TEST(ConnectionLogTest, NoSecretReachesTheConnectionLogOrTheApplicationLog) {
    (void)logtest::process_log_file();
    const std::string password = "Tr0ub4dor&3-secret";
    const std::string passphrase = "correct horse battery";
    const std::string answer = "4711-answer";
    const std::string key =
        "-----BEGIN OPENSSH PRIVATE KEY-----\n"
        "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
        "QyNTUxOQAAACDkeyMaterialLineTwoThatIsLongEnoughToMatterXYZ0123456789ab\n"
        "-----END OPENSSH PRIVATE KEY-----\n";
    const std::string key_line = "QyNTUxOQAAACDkeyMaterialLineTwoThatIsLongEnoughToMatterXYZ0123456789ab";

    ConnectionLogRegistry registry;
    auto log = registry.open("DEBUG3", {});
    log->add_secret(password);
    log->add_secret(passphrase);
    log->add_secret(answer);
    log->add_secret(key);
    auto own = make_connection_log_sink(log);
    auto library = make_connection_log_sink(log, RecordOrigin::library);
    Queue queue;
    own(LogLevel::debug, "trying password " + password + " for root");
    own(LogLevel::info, "decrypting with '" + passphrase + "'");
    std::vector<std::string> all = subscribe_connection_log(*log, queue.sender());
    library(LogLevel::warn, "ssh_userauth_kbdint: answer " + answer);
    library(LogLevel::warn, "ssh_pki_import: " + key_line);
    own(LogLevel::error, "key text was\n" + key);
    log->append_line("direct " + password);
    record_banner(*log, "banner " + answer + "\r\n");
    // Secrets the log was never told about, in secret-named fields.
    own(LogLevel::warn, "auth method password=hunter2-unknown user=root");
    own(LogLevel::warn, "Passphrase: \"quoted unknown\" accepted");
    own(LogLevel::warn, "-----BEGIN RSA PRIVATE KEY----- MIIunknownkey");

    EXPECT_TRUE(log->take_lines().empty());
    all.insert(all.end(), queue.lines.begin(), queue.lines.end());
    std::string shown;
    for (const auto& l : all) shown += l + "\n";
    ASSERT_EQ(all.size(), 10u) << shown;
    std::string process = logtest::process_log_text();
    for (const std::string& secret : {password, passphrase, answer, key_line, std::string("hunter2-unknown"),
                                      std::string("quoted unknown"), std::string("MIIunknownkey"),
                                      std::string("b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ")}) {
        EXPECT_EQ(shown.find(secret), std::string::npos) << secret << "\n" << shown;
        EXPECT_EQ(process.find(secret), std::string::npos) << secret << "\n" << process;
    }
    // What is not secret stays readable.
    EXPECT_NE(shown.find("debug1: trying password [redacted] for root"), std::string::npos) << shown;
    EXPECT_NE(shown.find("user=root"), std::string::npos);
    EXPECT_NE(process.find("trying password [redacted] for root"), std::string::npos) << process;
}

TEST(ConnectionLogTest, SecretFieldRulesLeaveOrdinaryTextAlone) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"password=abc def", "password=[redacted] def"},
        {"PASSWORD = abc", "PASSWORD = [redacted]"},
        {"kbd answers: [x, y] done", "kbd answers: [redacted] done"},
        {"answers=(a b) n", "answers=[redacted] n"},
        {"password: hunter2 for user", "password: [redacted]"},
        {"new_passphrase='a b' next", "new_passphrase=[redacted] next"},
        {"token=t1,x=2", "token=[redacted],x=2"},
        {"Authentications that can continue: publickey,password",
         "Authentications that can continue: publickey,password"},
        {"password authentication failed", "password authentication failed"},
        {"Server host key: ssh-ed25519 SHA256:abc", "Server host key: ssh-ed25519 SHA256:abc"},
        {"spinning=3", "spinning=3"},
        {"password:", "password:"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_secret_fields(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quorv::ssh::log
