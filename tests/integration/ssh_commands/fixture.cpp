#include "fixture.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "logging/filter.hpp"
#include "logging/subscriber.hpp"
#include "state/event_relay.hpp"

namespace quorv::ipc::testing {

namespace json = boost::json;

namespace {

// With QUORV_TEST_LOG set (a filter such as "debug"), the process log goes to standard error.
class StderrSink final : public logging::LineSink {
  public:
    void write_line(std::string_view line) override { std::cerr << line << std::endl; }
};

void log_to_stderr_when_asked() {
    static const bool installed = [] {
        const char* filter = std::getenv("QUORV_TEST_LOG");
        if (!filter || !*filter) return false;
        auto subscriber = std::make_shared<logging::Subscriber>();
        subscriber->add_output(logging::Filter::from_value(filter), false, std::make_unique<StderrSink>());
        return logging::try_install_global(subscriber).ok();
    }();
    (void)installed;
}

}  // namespace

SshCommands::SshCommands() {
    log_to_stderr_when_asked();
    std::weak_ptr<quorv::test::TestShellContext> context = shell->context();
    prompts::Announcer to_page = [context](std::string_view window, std::string_view event,
                                           std::string payload) -> Status {
        auto c = context.lock();
        if (!c) return make_error("The test shell is gone.");
        if (window.empty()) return c->emit_json(event, std::move(payload));
        return c->emit_json_to(window, event, std::move(payload));
    };
    state->events->connect(to_page);
    state->prompter->set_announcer(to_page);
}

// The live connections go while the runtime still runs: their sessions end on its threads, and
// nothing of them is left for the state to release after the runtime has gone.
SshCommands::~SshCommands() {
    auto connections = state->ssh_connections;
    shell->runtime().block_on([connections]() -> boost::asio::awaitable<void> {
        ssh::control::SshConnectionMap gone;
        {
            auto map = co_await connections->lock();
            gone.swap(*map);
        }
        std::vector<std::string> ids;
        for (const auto& [id, entry] : gone) ids.push_back(id);
        for (const auto& id : ids) (void)ssh::control::disconnect_connection(gone, id);
    }());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    shell.reset();
}

quorv::test::Answer SshCommands::call(const std::string& command, const json::object& args) {
    return shell->call(command, json::serialize(args));
}

json::value SshCommands::ok(const std::string& command, const json::object& args) {
    auto answer = call(command, args);
    EXPECT_TRUE(answer.resolved) << command << " -> " << answer.json;
    return json::parse(answer.json);
}

std::string SshCommands::rejected(const std::string& command, const json::object& args) {
    auto answer = call(command, args);
    EXPECT_FALSE(answer.resolved) << command << " -> " << answer.json;
    auto value = json::parse(answer.json);
    return value.is_string() ? std::string(value.get_string()) : answer.json;
}

quorv::test::Answer SshCommands::connect(const json::object& args, const std::string& window) {
    auto outcome = shell->invoke("ssh_connect", json::serialize(args), window);
    EXPECT_TRUE(outcome.found);
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (outcome.answer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > deadline) return {false, "\"the connect did not answer\""};
        const auto events = shell->events();
        for (; seen < events.size(); ++seen) {
            if (events[seen].name != "ssh-hostkey-prompt") continue;
            const json::value question = json::parse(events[seen].payload);
            json::object answer{{"promptId", question.at("promptId")}, {"accept", true}};
            EXPECT_TRUE(call("ssh_hostkey_response", answer).resolved);
        }
    }
    return outcome.answer.get();
}

json::object SshCommands::connect_args(const testpeers::Sshd& sshd, const std::string& id,
                                       const std::string& method) {
    return json::object{{"id", id},
                        {"host", "127.0.0.1"},
                        {"port", sshd.port()},
                        {"username", sshd.user()},
                        {"authMethod", method},
                        {"cols", 80},
                        {"rows", 24}};
}

testpeers::SshdOptions SshCommands::passwords_only() {
    testpeers::SshdOptions o = testpeers::SshdOptions::root_with_passwords();
    o.keyboard_interactive = false;
    return o;
}

std::vector<std::string> SshCommands::payloads(const std::string& event) const {
    std::vector<std::string> out;
    for (const auto& e : shell->events())
        if (e.name == event) out.push_back(e.payload);
    return out;
}

std::string SshCommands::output(const std::string& id) const {
    std::string text;
    for (const auto& payload : payloads("ssh-data-" + id)) text += json::parse(payload).as_string();
    return text;
}

bool SshCommands::wait_output(const std::string& id, const std::string& needle,
                              std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (output(id).find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void SshCommands::type(const std::string& id, const std::string& text) {
    json::array data;
    for (unsigned char c : text) data.push_back(c);
    EXPECT_EQ(ok("ssh_send", {{"connectionId", id}, {"data", data}}), json::value(nullptr));
}

void PasswordTerminal::SetUp() {
    SshCommands::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sshd = testpeers::Sshd::start(passwords_only());
    json::object args = connect_args(*sshd, "t", "password");
    args["password"] = testpeers::kPassword;
    // Logging in is part of starting the peer, which gets a minute on a loaded machine: a
    // ConnectTimeout above the 15 s base widens the attempt's limit to 76 s.
    args["sshOptions"] = json::object{{"lines", json::array{"ConnectTimeout 60"}}};
    auto answer = connect(args);
    ASSERT_TRUE(answer.resolved) << answer.json << "\nthe peer's log:\n" << sshd->log();
}

}  // namespace quorv::ipc::testing
