// Shared pieces of the connect tests: a runtime, the application side a connect gets (a real
// TablePrompter over the test's own tables, a host identity file in a private home, a front end
// that records every event and answers host-key questions), the process log captured, a starter
// that opens an exec channel, and blocking calls of the connect entries.
#pragma once

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/sshd.hpp"
#include "prompts/prompter.hpp"
#include "prompts/prompts.hpp"
#include "runtime/runtime.hpp"
#include "ssh/connect/connect.hpp"
#include "ssh/hostkeys/store.hpp"
#include "ssh/log/connection_log.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::connect::test {

struct SentEvent {
    std::string event;
    std::string payload;
};

// The front end: records events; answers host-key questions with the scripted answer the moment
// they are shown (none: leaves them open); cancels every login question.
class FrontEnd {
  public:
    explicit FrontEnd(prompts::Prompts& tables) : tables_(tables) {}
    prompts::Announcer announcer();
    void answer_host_keys_with(std::optional<bool> answer);
    std::vector<SentEvent> sent() const;
    std::vector<SentEvent> sent(std::string_view event) const;
    // The "stage" values of "ssh-connect-stage" events, in order.
    std::vector<std::string> stages() const;
    void clear();

  private:
    prompts::Prompts& tables_;
    mutable std::mutex mutex_;
    std::vector<SentEvent> sent_;
    std::optional<bool> host_key_answer_ = true;
};

// Every line the process logs from debug up.
std::vector<std::string> process_log_lines();
void clear_process_log();
std::string joined(const std::vector<std::string>& lines);

// A starter that runs one command on a session channel (what the terminal's shell request is here).
class ExecStarter final : public SessionChannelStarter {
  public:
    explicit ExecStarter(std::string command = "echo started") : command_(std::move(command)) {}
    boost::asio::awaitable<Result<OpenedChannel>> open(client::Client& connection,
                                                       const sshconf::SessionOptions& options,
                                                       std::uint16_t cols, std::uint16_t rows,
                                                       const std::optional<std::string>& shell) override;
    bool fail = false;  // refuse as a failed channel request would

  private:
    std::string command_;
};

// The output of one command on `connection`.
Result<std::string> run_command(runtime::Runtime& rt, client::Client& connection, std::string command);

class ConnectTest : public ::testing::Test {
  protected:
    ConnectTest();
    void SetUp() override;

    // A fresh process-wide view for one test: events, log lines.
    ConnectEnv env();
    sshconf::SessionOptions options() const;
    static SshLogin password_login(std::string password = testpeers::kPassword);

    Result<std::shared_ptr<client::Client>> via_proxy(
        const testpeers::Sshd& sshd, const SshLogin& login, std::optional<ProxySpec> proxy = std::nullopt,
        std::optional<sshconf::SessionOptions> opts = std::nullopt, std::string host = "127.0.0.1");
    Result<ChainResult> route(std::vector<HopTarget> hops, std::string host, std::uint16_t port,
                              std::string user, const SshLogin& login,
                              std::optional<ProxySpec> proxy = std::nullopt,
                              std::optional<sshconf::SessionOptions> opts = std::nullopt);

    quorv::test::TempHome home_;
    prompts::Prompts tables_;
    int next_id_ = 0;
    prompts::TablePrompter prompter_{tables_, [this] { return "p" + std::to_string(++next_id_); }};
    FrontEnd front_{tables_};
    std::shared_ptr<hostkeys::HostIdentityFile> store_;
    log::ConnectionLogRegistry logs_;
    std::shared_ptr<log::ConnectionLog> log_;  // the connection log of the test's connects
    runtime::Runtime rt_{2, 2};
};

}  // namespace quorv::ssh::connect::test
