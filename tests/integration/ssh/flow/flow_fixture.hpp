// Shared pieces of the terminal connect flow's peer tests: starters that run one command on the
// session channel (the command is the request's shell override), the events sent to the front
// end, a master registry whose ControlPersist sweeper runs on a manual ticker, and requests to a
// test sshd.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes.hpp"
#include "peers/sshd.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "ssh/control/masters.hpp"
#include "ssh/control/ticker.hpp"
#include "ssh/flow/terminal.hpp"
#include "support/log_capture.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::ssh::flow::test {

using quorv::test::LogCapture;

// Runs the request's shell override (or "true") as an exec command; no terminal.
class ExecChannels final : public connect::SessionChannelStarter {
  public:
    boost::asio::awaitable<Result<connect::OpenedChannel>> open(
        client::Client& connection, const sshconf::SessionOptions&, std::uint16_t, std::uint16_t,
        const std::optional<std::string>& shell) override;
    std::atomic<int> calls{0};
};

// The "session": the command's whole output, read at the start.
struct ExecSession final : RunningSession {
    std::string output;
};

class ExecSessions final : public SessionStarter {
  public:
    boost::asio::awaitable<Result<LiveSession>> start(SessionStart start) override;
    std::atomic<int> calls{0};
};

// Reads the output of a started session.
const std::string& output_of(const LiveSession& live);

class FlowPeerTest : public ::testing::Test {
  protected:
    FlowPeerTest();
    ~FlowPeerTest() override;
    void SetUp() override {
        if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    }

    // Options of a connection to 127.0.0.1:port with the given sharing settings.
    static std::shared_ptr<sshconf::SessionOptions> options_for(
        std::uint16_t port, const std::string& user, std::optional<sshconf::ControlSharing> sharing = {});
    // A request to `sshd` as its user, running `command`.
    TerminalRequest request(const testpeers::Sshd& sshd, std::string command,
                            std::optional<sshconf::ControlSharing> sharing = {}) const;
    Result<LiveSession> connect(TerminalRequest request);

    std::vector<std::string> events() const;
    void clear_events();
    // Lets the sweeper run the sweeps due after `step` and waits until it waits again.
    void advance_sweeper(std::chrono::steady_clock::duration step);

    runtime::ManualClock clock;
    control::ManualTicker ticker{clock, control::kSweepPeriod, true};
    runtime::Runtime rt{2, 2};
    control::ControlMasterRegistry masters;
    ScriptedPrompter prompter;
    ExecChannels channels;
    ExecSessions sessions;
    FlowEnv env;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Lines of `log` holding `text`.
std::size_t count_lines(const std::string& log, std::string_view text);

}  // namespace quorv::ssh::flow::test
