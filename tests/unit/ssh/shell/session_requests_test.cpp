// The session channel's request sequence: the order on the wire in plain and options mode, the
// PTY decision, and the error texts of requests that cannot be sent.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include "runtime/runtime.hpp"
#include "ssh/base/error.hpp"
#include "ssh/shell/session_channel.hpp"

namespace quorv::ssh::shell::test {
namespace {

namespace asio = boost::asio;
using sshconf::RequestTty;
using sshconf::SessionType;

// Records each request as one line; the request named in `fail` cannot be sent.
class RecordingRequests final : public SessionRequests {
  public:
    explicit RecordingRequests(std::string fail = {}) : fail_(std::move(fail)) {}

    asio::awaitable<Status> open() override { co_return note("open"); }
    asio::awaitable<Status> pty(std::uint32_t cols, std::uint32_t rows) override {
        co_return note("pty-req " + std::to_string(cols) + "x" + std::to_string(rows));
    }
    asio::awaitable<Status> env(std::string name, std::string value) override {
        co_return note("env " + name + "=" + value);
    }
    asio::awaitable<Status> agent_forwarding() override { co_return note("auth-agent-req@openssh.com"); }
    asio::awaitable<Status> x11(X11Setup setup) override {
        co_return note("x11-req " + setup.protocol + " " + sshconf::x11_cookie_hex(setup.cookie) + " " +
                       std::to_string(setup.screen));
    }
    asio::awaitable<Status> subsystem(std::string name) override { co_return note("subsystem " + name); }
    asio::awaitable<Status> exec(std::string command) override { co_return note("exec " + command); }
    asio::awaitable<Status> shell() override { co_return note("shell"); }
    void release() override { sent.push_back("(released)"); }

    std::vector<std::string> sent;

  private:
    Status note(std::string line) {
        const std::string name = line.substr(0, line.find(' '));
        sent.push_back(std::move(line));
        if (name == fail_) return make_error("Socket error: disconnected");
        return ok_status();
    }
    std::string fail_;
};

struct Run {
    Result<RequestOutcome> outcome;
    std::vector<std::string> sent;
};

Run run(std::optional<sshconf::SessionChannelOptions> options,
        std::optional<std::string> shell = std::nullopt, std::string fail = {}, X11Source x11 = {}) {
    runtime::Runtime rt(1, 1);
    RecordingRequests requests(std::move(fail));
    std::shared_ptr<const sshconf::SessionChannelOptions> shared;
    if (options) shared = std::make_shared<const sshconf::SessionChannelOptions>(std::move(*options));
    auto outcome =
        rt.block_on(send_session_requests(requests, shared, 100, 30, std::move(shell), std::move(x11)));
    return {std::move(outcome), requests.sent};
}

sshconf::SessionChannelOptions opts(RequestTty tty = RequestTty::automatic,
                                    SessionType type = SessionType::default_shell,
                                    std::optional<std::string> remote = std::nullopt) {
    sshconf::SessionChannelOptions o;
    o.request_tty = tty;
    o.session_type = type;
    o.remote_command = std::move(remote);
    return o;
}

using Lines = std::vector<std::string>;

TEST(SessionRequests, PlainModeSendsTerminalColourAndShell) {
    auto r = run(std::nullopt);
    ASSERT_TRUE(r.outcome);
    EXPECT_TRUE(r.outcome->channel);
    EXPECT_TRUE(r.outcome->pty);
    EXPECT_EQ(r.sent, (Lines{"open", "pty-req 100x30", "env COLORTERM=truecolor", "shell"}));
}

TEST(SessionRequests, LoginShellOverrideBecomesAnExecCommand) {
    struct Case {
        std::optional<std::string> shell;
        std::string last;
    };
    for (const auto& c : std::vector<Case>{{"  zsh  ", "exec exec zsh -l"},
                                           {"/usr/bin/fish -i", "exec exec /usr/bin/fish -i"},
                                           {"bash --norc", "exec exec bash --norc"},
                                           {"   ", "shell"}}) {
        auto r = run(std::nullopt, c.shell);
        ASSERT_TRUE(r.outcome);
        EXPECT_EQ(r.sent.back(), c.last) << *c.shell;
        EXPECT_EQ(r.sent[1], "pty-req 100x30") << "plain mode always asks for a terminal";
    }
}

TEST(SessionRequests, OptionsModeDecidesTheTerminalByRequestTtyAndTheCommand) {
    struct Case {
        sshconf::SessionChannelOptions options;
        std::optional<std::string> shell;
        Lines sent;
        bool pty;
    };
    const std::vector<Case> cases = {
        {opts(), std::nullopt, {"open", "pty-req 100x30", "env COLORTERM=truecolor", "shell"}, true},
        {opts(), "bash", {"open", "env COLORTERM=truecolor", "exec exec bash -l"}, false},
        {opts(RequestTty::yes),
         "bash",
         {"open", "pty-req 100x30", "env COLORTERM=truecolor", "exec exec bash -l"},
         true},
        {opts(RequestTty::force, SessionType::default_shell, "top"),
         std::nullopt,
         {"open", "pty-req 100x30", "env COLORTERM=truecolor", "exec top"},
         true},
        {opts(RequestTty::no), std::nullopt, {"open", "env COLORTERM=truecolor", "shell"}, false},
        {opts(RequestTty::automatic, SessionType::default_shell, "uptime"),
         std::nullopt,
         {"open", "env COLORTERM=truecolor", "exec uptime"},
         false},
        {opts(RequestTty::automatic, SessionType::default_shell, "uptime"),
         "zsh",
         {"open", "env COLORTERM=truecolor", "exec exec zsh -l"},
         false},
        {opts(RequestTty::automatic, SessionType::subsystem, "sftp"),
         std::nullopt,
         {"open", "env COLORTERM=truecolor", "subsystem sftp"},
         false},
        {opts(RequestTty::automatic, SessionType::subsystem, "sftp"),
         "mksh",
         {"open", "env COLORTERM=truecolor", "subsystem exec mksh -l"},
         false},
        {opts(RequestTty::automatic, SessionType::default_shell, "uptime"),
         "   ",
         {"open", "env COLORTERM=truecolor", "exec uptime"},
         false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto r = run(cases[i].options, cases[i].shell);
        ASSERT_TRUE(r.outcome) << i << ": " << r.outcome.message();
        EXPECT_EQ(r.sent, cases[i].sent) << "case " << i;
        EXPECT_EQ(r.outcome->pty, cases[i].pty) << "case " << i;
        EXPECT_TRUE(r.outcome->channel);
    }
}

TEST(SessionRequests, AgentX11AndEnvironmentComeInOrderBeforeTheLastRequest) {
    auto o = opts();
    o.forward_agent = true;
    o.env = {{"LANG", "C.UTF-8"}, {"TZ", "UTC"}};
    X11Source x11 = [] { return X11Setup{"MIT-MAGIC-COOKIE-1", {0x00, 0xab, 0x10}, 2}; };
    auto r = run(o, std::nullopt, {}, x11);
    ASSERT_TRUE(r.outcome);
    EXPECT_EQ(r.sent,
              (Lines{"open", "pty-req 100x30", "env COLORTERM=truecolor", "auth-agent-req@openssh.com",
                     "x11-req MIT-MAGIC-COOKIE-1 00ab10 2", "env LANG=C.UTF-8", "env TZ=UTC", "shell"}));
}

TEST(SessionRequests, SessionTypeNoneOpensNothing) {
    bool asked_x11 = false;
    auto r = run(opts(RequestTty::force, SessionType::none), "bash", {}, [&] {
        asked_x11 = true;
        return std::optional<X11Setup>();
    });
    ASSERT_TRUE(r.outcome);
    EXPECT_FALSE(r.outcome->channel);
    EXPECT_FALSE(r.outcome->pty);
    EXPECT_TRUE(r.sent.empty());
    EXPECT_FALSE(asked_x11);
}

TEST(SessionRequests, SubsystemWithoutCommandIsRefusedAndTheChannelReleased) {
    auto r = run(opts(RequestTty::automatic, SessionType::subsystem));
    ASSERT_FALSE(r.outcome);
    EXPECT_EQ(r.outcome.message(),
              "Channel error: SessionType subsystem needs RemoteCommand to name the subsystem");
    EXPECT_TRUE(SshError::is(r.outcome.error(), SshError::Kind::channel_error));
    EXPECT_EQ(r.sent.back(), "(released)");
}

TEST(SessionRequests, UnsendableRequestsGiveTheirTextsAndStopTheSequence) {
    struct Case {
        std::optional<sshconf::SessionChannelOptions> options;
        std::optional<std::string> shell;
        std::string fail;
        std::string text;
    };
    auto agent = opts();
    agent.forward_agent = true;
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "open", "Failed to open session: Socket error: disconnected"},
        {std::nullopt, std::nullopt, "pty-req", "PTY request failed: Socket error: disconnected"},
        {std::nullopt, "zsh", "exec", "Shell exec failed: Socket error: disconnected"},
        {std::nullopt, std::nullopt, "shell", "Shell request failed: Socket error: disconnected"},
        {opts(), std::nullopt, "pty-req", "PTY request failed: Socket error: disconnected"},
        {agent, std::nullopt, "auth-agent-req@openssh.com",
         "Agent forwarding request failed: Socket error: disconnected"},
        {opts(RequestTty::no, SessionType::subsystem, "sftp"), std::nullopt, "subsystem",
         "Subsystem request failed: Socket error: disconnected"},
        {opts(RequestTty::no, SessionType::default_shell, "ls"), std::nullopt, "exec",
         "Command failed: Socket error: disconnected"},
        {opts(), std::nullopt, "shell", "Shell request failed: Socket error: disconnected"},
    };
    for (const auto& c : cases) {
        auto r = run(c.options, c.shell, c.fail);
        ASSERT_FALSE(r.outcome) << c.text;
        EXPECT_EQ(r.outcome.message(), "Channel error: " + c.text);
        if (c.fail != "open") {
            EXPECT_EQ(r.sent.back(), "(released)") << c.text;
        }
        const auto failed_at = std::find_if(r.sent.begin(), r.sent.end(),
                                            [&](const std::string& s) { return s.rfind(c.fail, 0) == 0; });
        ASSERT_NE(failed_at, r.sent.end());
        EXPECT_EQ(std::distance(failed_at, r.sent.end()), c.fail == "open" ? 1 : 2)
            << "nothing sent after " << c.fail;
    }
}

TEST(SessionRequests, UnsendableColourOrEnvironmentOrX11IsIgnored) {
    auto o = opts();
    o.env = {{"A", "1"}};
    X11Source x11 = [] { return X11Setup{"MIT-MAGIC-COOKIE-1", {}, 0}; };
    auto r = run(o, std::nullopt, "env", x11);
    ASSERT_TRUE(r.outcome);
    auto x = run(o, std::nullopt, "x11-req", x11);
    ASSERT_TRUE(x.outcome);
    EXPECT_EQ(x.sent, (Lines{"open", "pty-req 100x30", "env COLORTERM=truecolor",
                             "x11-req MIT-MAGIC-COOKIE-1  0", "env A=1", "shell"}));
}

}  // namespace
}  // namespace quorv::ssh::shell::test
