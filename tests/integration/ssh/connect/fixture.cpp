/*
 * Runs the connect entries to their end on the fixture's own runtime and plays the application
 * they report to. Events from a connect reach the front end, which records them and answers
 * prompts through the same tables the prompter uses. Those calls may come from runtime threads
 * while the test thread reads, so the recorded events and the captured log each have a mutex and
 * are handed out as copies. The log capture is process-wide: it is installed on first use and
 * emptied before each test.
 */
#include "fixture.hpp"

#include <array>

#include "../../../unit/logging/capture_sink.hpp"
#include "logging/filter.hpp"
#include "logging/subscriber.hpp"
#include "ssh/base/error.hpp"
#include "ssh/client/channel.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::ssh::connect::test {

namespace asio = boost::asio;

namespace {

// The static local is set up once, on the first call, so the global subscriber is installed a
// single time however many tests run. Lines logged before that call are not captured.
std::shared_ptr<quorv::test::CapturedLines> process_lines() {
    static auto lines = [] {
        auto captured = std::make_shared<quorv::test::CapturedLines>();
        auto subscriber = std::make_shared<logging::Subscriber>();
        subscriber->add_output(logging::Filter::from_value("trace"), false,
                               std::make_unique<quorv::test::CaptureSink>(captured));
        logging::install_global(subscriber);
        return captured;
    }();
    return lines;
}

// The end of the stream and a read error both end the loop, so a caller gets what arrived before
// an error and is not told of it.
asio::awaitable<std::string> read_all(client::Channel& channel) {
    std::string out;
    std::array<char, 8192> buffer{};
    for (;;) {
        auto n = co_await channel.read(buffer);
        if (!n || *n == 0) break;
        out.append(buffer.data(), *n);
    }
    co_return out;
}

// The command is taken by value so that it lives in the coroutine's frame across the suspensions.
// Its exit status is not looked at.
asio::awaitable<Result<std::string>> command_output(client::Client& connection, std::string command) {
    auto channel = co_await connection.open_session();
    if (!channel) co_return channel.error();
    if (auto st = co_await (*channel)->exec(command); !st) co_return st.error();
    co_return co_await read_all(**channel);
}

}  // namespace

// The returned function holds a plain pointer to this front end, which must outlive whatever keeps
// the function.
prompts::Announcer FrontEnd::announcer() {
    return [this](std::string_view, std::string_view event, std::string payload) -> Status {
        std::optional<bool> answer;
        {
            // The lock covers the recording and the copy of the answer, and is released before the
            // tables are called. The mutex is not recursive, so an event sent as a result of that
            // call could otherwise deadlock here.
            std::lock_guard lock(mutex_);
            sent_.push_back({std::string(event), payload});
            answer = host_key_answer_;
        }
        if (event == "ssh-hostkey-prompt" && answer) {
            auto id = boost::json::parse(payload).as_object().at("promptId").as_string();
            prompts::answer_host_key_prompt(tables_, id, *answer);
        }
        if (event == "ssh-auth-prompt") {  // the user cancels every login question
            auto id = boost::json::parse(payload).as_object().at("promptId").as_string();
            prompts::answer_auth_prompt(tables_, id, std::nullopt);
        }
        return ok_status();
    };
}

// Counts for questions shown from now on; one that was left open stays open.
void FrontEnd::answer_host_keys_with(std::optional<bool> answer) {
    std::lock_guard lock(mutex_);
    host_key_answer_ = answer;
}

std::vector<SentEvent> FrontEnd::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

// Takes no lock itself, because `sent()` does and a second lock on the same thread would deadlock.
std::vector<SentEvent> FrontEnd::sent(std::string_view event) const {
    std::vector<SentEvent> out;
    for (auto& e : sent())
        if (e.event == event) out.push_back(e);
    return out;
}

// A stage event without a "stage" string makes the JSON access throw, so a malformed payload does
// not pass unnoticed.
std::vector<std::string> FrontEnd::stages() const {
    std::vector<std::string> out;
    for (auto& e : sent("ssh-connect-stage"))
        out.emplace_back(boost::json::parse(e.payload).as_object().at("stage").as_string());
    return out;
}

void FrontEnd::clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
}

std::vector<std::string> process_log_lines() {
    auto lines = process_lines();
    std::lock_guard lock(lines->mutex);
    return lines->lines;
}

void clear_process_log() {
    auto lines = process_lines();
    std::lock_guard lock(lines->mutex);
    lines->lines.clear();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

asio::awaitable<Result<OpenedChannel>> ExecStarter::open(client::Client& connection,
                                                         const sshconf::SessionOptions&, std::uint16_t,
                                                         std::uint16_t, const std::optional<std::string>&) {
    // Fails before a channel is opened, so the connection has nothing to close.
    if (fail) co_return SshError::channel_error("the server refused the terminal").to_error();
    auto channel = co_await connection.open_session();
    if (!channel) co_return channel.error();
    if (auto st = co_await (*channel)->exec(command_); !st) co_return st.error();
    co_return OpenedChannel{std::move(*channel), false};
}

Result<std::string> run_command(runtime::Runtime& rt, client::Client& connection, std::string command) {
    return rt.block_on(command_output(connection, std::move(command)));
}

// The call to `process_lines` is made for its effect: the capture must be in place before the
// first connect logs. The prompter's announcer is set here and the one in `env()` is made later,
// but both lead to the same front end.
ConnectTest::ConnectTest() {
    process_lines();
    store_ = std::make_shared<hostkeys::HostIdentityFile>(hostkeys::known_hosts_json_path(home_.data_dir()));
    prompter_.set_announcer(front_.announcer());
}

void ConnectTest::SetUp() {
    if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    clear_process_log();
}

// The environment holds plain pointers to the fixture's members, so it must not be used after the
// test object is gone. `log_` is null unless a test sets it.
ConnectEnv ConnectTest::env() {
    ConnectEnv e;
    e.prompter = &prompter_;
    e.events = front_.announcer();
    e.host_store = store_;
    e.log = log_;
    e.logs = &logs_;
    e.runtime = &rt_;
    return e;
}

sshconf::SessionOptions ConnectTest::options() const {
    return sshconf::build_session_options(nullptr, "127.0.0.1", 22, "", false);
}

SshLogin ConnectTest::password_login(std::string password) {
    SshLogin login;
    login.password = std::move(password);
    return login;
}

// The port and user come from the server, while `host` can be given separately, so a test can
// reach the same server as "localhost". Local `o` can be passed along because `block_on` returns
// only when the connect has ended.
Result<std::shared_ptr<client::Client>> ConnectTest::via_proxy(const testpeers::Sshd& sshd,
                                                               const SshLogin& login,
                                                               std::optional<ProxySpec> proxy,
                                                               std::optional<sshconf::SessionOptions> opts,
                                                               std::string host) {
    auto o = opts ? *opts : options();
    return rt_.block_on(connect_via_proxy(env(), std::move(host), sshd.user(), login, o, std::move(proxy),
                                          std::nullopt, sshd.port(), false));
}

Result<ChainResult> ConnectTest::route(std::vector<HopTarget> hops, std::string host, std::uint16_t port,
                                       std::string user, const SshLogin& login,
                                       std::optional<ProxySpec> proxy,
                                       std::optional<sshconf::SessionOptions> opts) {
    auto o = opts ? *opts : options();
    return rt_.block_on(connect_route_session(env(), std::move(hops), std::move(host), port, std::move(user),
                                              login, std::move(proxy), o));
}

}  // namespace quorv::ssh::connect::test
