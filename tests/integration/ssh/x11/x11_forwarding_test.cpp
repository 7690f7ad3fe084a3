// X11 forwarding end to end: a remote program under sshd's X11 forwarding reaches a local Xvfb
// through the connection's X11 channels, the relay and the display's Unix socket.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client_fixture.hpp"
#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "ssh/forwarding/server_channels.hpp"
#include "ssh/forwarding/x11_display.hpp"
#include "ssh/forwarding/x11_relay.hpp"
#include "ssh/shell/terminal_starter.hpp"
#include "ssh/sshconf/channel_options.hpp"
#include "support/log_capture.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::ssh::forwarding::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testpeers::Sshd;
using testpeers::SshdOptions;

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

// An Xvfb on a display number of its own, reachable only through its Unix socket, protected by a
// cookie in its own authority file. It never resets: an X server left without clients resets,
// which drops every connection still in its set-up and revokes the cookies xauth generated, and the
// cases' own X clients (xauth, xwininfo, xkill) come and go around the remote clients' connections.
class TestXServer {
  public:
    TestXServer() : dir_("quorv-xvfb") {
        auth_ = dir_.path() / "Xauthority";
        std::mt19937 random(static_cast<unsigned>(::getpid()));
        for (int attempt = 0; attempt < 50 && !running_; ++attempt) {
            number_ = 150 + static_cast<std::uint32_t>(random() % 400);
            if (std::filesystem::exists(fmt::format("/tmp/.X{}-lock", number_))) continue;
            std::vector<std::uint8_t> cookie(16);
            for (auto& b : cookie) b = static_cast<std::uint8_t>(random());
            std::filesystem::remove(auth_);
            auto added = testpeers::run(
                {"xauth", "-f", auth_.string(), "add", display(), "MIT-MAGIC-COOKIE-1", hex(cookie)});
            if (added.status != 0) continue;
            server_ = testpeers::Child::start({"Xvfb", display(), "-auth", auth_.string(), "-nolisten", "tcp",
                                               "-screen", "0", "640x480x24", "-noreset"},
                                              {}, dir_.path() / "xvfb.log");
            const auto socket = fmt::format("/tmp/.X11-unix/X{}", number_);
            for (int i = 0; i < 1200 && server_.running() && !std::filesystem::exists(socket); ++i)
                std::this_thread::sleep_for(50ms);
            running_ = server_.running() && std::filesystem::exists(socket);
        }
    }
    bool running() const { return running_; }
    std::uint32_t number() const { return number_; }
    std::string display() const { return fmt::format(":{}", number_); }
    const std::filesystem::path& auth_file() const { return auth_; }
    std::string log() const { return testpeers::read_file(dir_.path() / "xvfb.log"); }
    // Runs an X client of this computer against the server.
    testpeers::RunResult run_local(std::vector<std::string> argv) const {
        argv.insert(argv.begin() + 1, {"-display", display()});
        return testpeers::run(argv, {{"XAUTHORITY", auth_.string()}});
    }
    // The cookies of the server's own authority file, as xauth lists them.
    std::string listed_cookies() const {
        return testpeers::run({"xauth", "-f", auth_.string(), "list"}).output;
    }

  private:
    testpeers::TempDir dir_;
    std::filesystem::path auth_;
    std::uint32_t number_ = 0;
    testpeers::Child server_;
    bool running_ = false;
};

struct RemoteRun {
    std::string output;
    std::optional<int> status;
};

class X11ForwardingTest : public client::test::ClientPeerTest {
  protected:
    void SetUp() override {
        ClientPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/xauth"))
            QUORV_SKIP_UNLESS_CI("Xvfb and xauth are needed");
        xserver_ = std::make_unique<TestXServer>();
        ASSERT_TRUE(xserver_->running()) << "Xvfb did not start";
        // The DISPLAY path reads the display's cookie the way the user's xauth would.
        ::setenv("XAUTHORITY", xserver_->auth_file().c_str(), 1);
        SshdOptions options = SshdOptions::root_with_passwords();
        options.extra_lines.push_back("X11Forwarding yes");
        options.extra_lines.push_back("X11UseLocalhost yes");
        options.extra_lines.push_back("XAuthLocation /usr/bin/xauth");
        sshd_ = Sshd::start(options);
        client_ = password_login(*sshd_);
        ASSERT_TRUE(client_);
    }

    sshconf::X11Settings settings(bool trusted, std::optional<std::string> display) const {
        sshconf::X11Settings s;
        s.display = std::move(display);
        s.trusted = trusted;
        s.xauth_path = "/usr/bin/xauth";
        return s;
    }

    // Attaches forwarding with the relay and prepares the display; the record (null on failure).
    std::shared_ptr<const x11::X11Record> prepare(sshconf::X11Settings x11_settings,
                                                  x11::CredentialPlaces places = {}) {
        ForwardingOptions options;
        options.x11 = std::move(x11_settings);
        state_ = attach_forwarding(*client_, std::move(options), ServerChannelHooks{x11_relay_handler()});
        return rt_.block_on(prepare_x11_display(state_, std::move(places)));
    }

    asio::awaitable<RemoteRun> remote(std::string command, std::string protocol,
                                      std::vector<std::uint8_t> cookie, std::uint32_t screen) {
        RemoteRun run;
        auto channel = co_await client_->open_session();
        if (!channel) co_return run;
        auto sent = co_await (*channel)->request_x11(false, std::move(protocol), hex(cookie), screen);
        EXPECT_TRUE(sent) << sent.message();
        if (auto st = co_await (*channel)->exec(command); !st) co_return run;
        for (;;) {
            auto message = co_await (*channel)->next_message(30s);
            if (!message || message->kind == client::ChannelMessage::Kind::Gone) break;
            if (message->kind == client::ChannelMessage::Kind::ExitStatus)
                run.status = static_cast<int>(message->exit_status);
            else
                run.output += message->bytes;
        }
        co_return run;
    }
    RemoteRun remote(const std::string& command, const x11::X11Record& record) {
        return rt_.block_on(remote(command, record.auth_protocol, record.fake_cookie, record.screen));
    }

    std::unique_ptr<TestXServer> xserver_;
    std::unique_ptr<Sshd> sshd_;
    std::shared_ptr<client::Client> client_;
    std::shared_ptr<ForwardingState> state_;
};

TEST_F(X11ForwardingTest, TrustedForwardingShowsTheRemoteClientTheLocalDisplay) {
    auto record = prepare(settings(true, xserver_->display()));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->display, xserver_->display());
    EXPECT_EQ(record->auth_protocol, "MIT-MAGIC-COOKIE-1");
    // The cookie is the display's own, read with xauth; the server gets another one.
    EXPECT_NE(xserver_->listed_cookies().find(hex(record->real_cookie)), std::string::npos);
    EXPECT_NE(record->fake_cookie, record->real_cookie);

    auto run = remote("xdpyinfo", *record);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("vendor string:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("dimensions:    640x480 pixels"), std::string::npos) << run.output;

    // A second preparation on the connection returns the same record without a second set-up.
    EXPECT_EQ(rt_.block_on(prepare_x11_display(state_)), record);
}

TEST_F(X11ForwardingTest, UntrustedForwardingReachesTheDisplayUntilForwardX11TimeoutThenRefusesNewChannels) {
    auto& log = quorv::test::LogCapture::get("info");
    auto x11_settings = settings(false, xserver_->display());
    x11_settings.timeout_seconds = 3;
    auto record = prepare(x11_settings);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->refuse_after);
    EXPECT_EQ(record->real_cookie.size(), 16u);
    // The real cookie is one the X server issued for untrusted clients, not the display's own.
    EXPECT_EQ(xserver_->listed_cookies().find(hex(record->real_cookie)), std::string::npos);

    // Before the time-out the relay hands the connection to the display with the issued cookie,
    // which the display accepts.
    log.clear();
    auto first = remote("xdpyinfo", *record);
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("vendor string:"), std::string::npos) << first.output;
    EXPECT_EQ(log.count("X11 connection refused"), 0u);

    // After it no new X connection reaches the display.
    std::this_thread::sleep_until(*record->refuse_after + 100ms);
    log.clear();
    auto later = remote("xdpyinfo", *record);
    EXPECT_NE(later.status, 0) << later.output;
    EXPECT_EQ(later.output.find("Invalid MIT-MAGIC-COOKIE-1 key"), std::string::npos) << later.output;
    EXPECT_EQ(log.count("X11 connection refused after ForwardX11Timeout expired"), 1u);
}

TEST_F(X11ForwardingTest, AChannelWithAnotherCookieIsRefused) {
    auto& log = quorv::test::LogCapture::get("info");
    auto record = prepare(settings(true, xserver_->display()));
    ASSERT_TRUE(record);
    log.clear();
    std::vector<std::uint8_t> wrong = record->fake_cookie;
    wrong[0] ^= 0xFF;
    auto run = rt_.block_on(remote("xdpyinfo", record->auth_protocol, wrong, 0));
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Invalid MIT-MAGIC-COOKIE-1 key"), std::string::npos) << "the display saw it";
    EXPECT_EQ(log.count("X11 connection refused: authentication data does not match"), 1u)
        << fmt::format("{}", fmt::join(log.lines(), "\n")) << "\n"
        << sshd_->log();
}

TEST_F(X11ForwardingTest, WithoutDisplayTheProbeFindsTheRunningServerAndARemoteWindowAppearsOnIt) {
    auto& log = quorv::test::LogCapture::get("debug");
    log.clear();
    x11::CredentialPlaces places;
    places.probe.number = xserver_->number();
    auto record = prepare(settings(true, std::nullopt), places);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->display, xserver_->display());

    // xeyes stays up on the remote side until its window has been found here (a loaded machine may
    // take a while to bring it up); then the display drops it as a client, which ends it.
    auto eyes = std::async(std::launch::async, [&] { return remote("timeout 90 xeyes", *record); });
    std::string window;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (window.empty() && std::chrono::steady_clock::now() < give_up &&
           eyes.wait_for(0s) != std::future_status::ready) {
        const auto tree = xserver_->run_local({"xwininfo", "-root", "-tree"});
        const auto at = tree.output.find("\"xeyes\"");
        if (at != std::string::npos) {
            const auto line = tree.output.rfind('\n', at) + 1;
            const auto id = tree.output.find_first_not_of(' ', line);
            window = tree.output.substr(id, tree.output.find(' ', id) - id);
        } else {
            std::this_thread::sleep_for(100ms);
        }
    }
    if (!window.empty()) xserver_->run_local({"xkill", "-id", window});
    const RemoteRun ran = eyes.get();
    EXPECT_FALSE(window.empty()) << "no xeyes window on the local display; xeyes ended with "
                                 << (ran.status ? std::to_string(*ran.status) : "no status") << ": "
                                 << ran.output << "\nsshd: " << sshd_->log() << "\nXvfb: " << xserver_->log()
                                 << "\nlog: " << fmt::format("{}", fmt::join(log.lines(), "\n"))
                                 << "\nrefused: "
                                 << fmt::format("{}", fmt::join(client_->refused_channels(), ", "));
}

TEST_F(X11ForwardingTest, WithoutDisplayAndNoServerOnTheProbedDisplayNothingIsForwarded) {
    auto& log = quorv::test::LogCapture::get("info");
    log.clear();
    x11::CredentialPlaces places;
    places.probe.number = 59999;
    places.probe.socket_folder = "/nonexistent-quorv-sockets";
    EXPECT_FALSE(prepare(settings(true, std::nullopt), places));
    EXPECT_EQ(
        log.count("X11 forwarding: no X server on this computer: X11 forwarding needs a desktop session "
                  "(DISPLAY is not set)"),
        1u);
    EXPECT_TRUE(state_->x11_started());
    // No second attempt, no second line.
    EXPECT_FALSE(rt_.block_on(prepare_x11_display(state_)));
    EXPECT_EQ(log.count("X11 forwarding: no X server"), 1u);
}

TEST_F(X11ForwardingTest, ATerminalSessionWithForwardX11AnnouncesTheDisplayAndItsChannelsAreRelayed) {
    shell::ShellEnv env;
    env.executor = rt_.executor();
    env.server_channels.x11 = x11_relay_handler();
    shell::TerminalStarter starter(env);
    sshconf::SessionOptions options;
    auto forwarding = std::make_shared<sshconf::ForwardingSettings>();
    forwarding->x11 = settings(true, xserver_->display());
    options.forwarding = forwarding;
    auto channel_options = std::make_shared<sshconf::SessionChannelOptions>();
    channel_options->remote_command = "xdpyinfo";
    channel_options->request_tty = sshconf::RequestTty::no;
    options.session_channel = channel_options;

    auto opened = rt_.block_on(starter.open(*client_, options, 80, 24, std::nullopt));
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_TRUE(opened->channel);
    std::string output;
    std::optional<int> status;
    rt_.block_on([&]() -> asio::awaitable<void> {
        for (;;) {
            auto message = co_await opened->channel->next_message(30s);
            if (!message || message->kind == client::ChannelMessage::Kind::Gone) break;
            if (message->kind == client::ChannelMessage::Kind::ExitStatus)
                status = static_cast<int>(message->exit_status);
            else
                output += message->bytes;
        }
    }());
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("dimensions:    640x480 pixels"), std::string::npos) << output;
    // The connection keeps the record for its later sessions.
    ASSERT_TRUE(forwarding_state_of(*client_));
    EXPECT_TRUE(forwarding_state_of(*client_)->x11_record_snapshot());
}

}  // namespace
}  // namespace quorv::ssh::forwarding::test
