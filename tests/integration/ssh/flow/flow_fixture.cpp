/*
 * Drives the terminal connect flow against a test sshd, with a plain exec command in place of a
 * terminal. FlowPeerTest wires its prompter, starters and master registry into env, and connect
 * runs connect_terminal on rt. The flow has ExecChannels start the command and ExecSessions read
 * its output, which output_of returns. Events gather in a list guarded by mutex_, as they may
 * arrive on runtime threads.
 */
#include "flow_fixture.hpp"

#include <sstream>
#include <thread>

#include "runtime/spawn.hpp"
#include "ssh/base/error.hpp"

namespace quorv::ssh::flow::test {

namespace asio = boost::asio;

asio::awaitable<Result<connect::OpenedChannel>> ExecChannels::open(client::Client& connection,
                                                                   const sshconf::SessionOptions&,
                                                                   std::uint16_t, std::uint16_t,
                                                                   const std::optional<std::string>& shell) {
    // Counted before anything can fail, so calls includes failed attempts.
    ++calls;
    auto channel = co_await connection.open_session();
    if (!channel) co_return SshError::channel_error(channel.message()).to_error();
    if (auto st = co_await (*channel)->exec(shell.value_or("true")); !st)
        co_return SshError::channel_error(st.message()).to_error();
    co_return connect::OpenedChannel{std::move(*channel), false};
}

asio::awaitable<Result<LiveSession>> ExecSessions::start(SessionStart start) {
    ++calls;
    auto session = std::make_shared<ExecSession>();
    // Without a channel the session still starts, with empty output.
    if (start.channel) {
        std::array<char, 4096> buffer{};
        for (;;) {
            auto n = co_await start.channel->read(buffer);
            // End of stream and a read error both end the loop, and the session keeps what had
            // arrived.
            if (!n || *n == 0) break;
            session->output.append(buffer.data(), *n);
        }
    }
    co_return LiveSession{std::move(start.connection), std::move(start.handle), std::move(start.hop_handles),
                          std::move(session)};
}

// The reference is valid only while the session lives. A session of another type makes the cast
// throw std::bad_cast.
const std::string& output_of(const LiveSession& live) {
    return dynamic_cast<const ExecSession&>(*live.session).output;
}

FlowPeerTest::FlowPeerTest()
    : masters([this](control::ControlMasterRegistry& registry, const asio::any_io_executor& executor) {
          // ticker and clock are declared before rt and masters, so they are destroyed after them;
          // keep that order, as the detached sweeper uses both.
          runtime::spawn_detached(executor, control::run_master_sweeper(registry, ticker, clock));
      }) {
    // The log sink is shared by the process, so lines of earlier tests are dropped here.
    LogCapture::get().clear();
    env.connect.prompter = &prompter;
    env.connect.runtime = &rt;
    env.connect.events = [this](std::string_view, std::string_view event, std::string payload) -> Status {
        std::lock_guard lock(mutex_);
        events_.push_back(std::string(event) + " " + payload);
        return ok_status();
    };
    env.channels = &channels;
    env.sessions = &sessions;
    env.masters = &masters;
}

FlowPeerTest::~FlowPeerTest() = default;

std::shared_ptr<sshconf::SessionOptions> FlowPeerTest::options_for(
    std::uint16_t port, const std::string& user, std::optional<sshconf::ControlSharing> sharing) {
    auto options = std::make_shared<sshconf::SessionOptions>(
        sshconf::build_session_options(nullptr, "127.0.0.1", port, user, false));
    options->control_sharing = std::move(sharing);
    return options;
}

TerminalRequest FlowPeerTest::request(const testpeers::Sshd& sshd, std::string command,
                                      std::optional<sshconf::ControlSharing> sharing) const {
    TerminalRequest r;
    r.connection = {"term-1", "127.0.0.1", sshd.user(), sshd.port()};
    // Only the password user gets a password; for others the login field stays unset.
    if (sshd.user() == testpeers::kPasswordUser) r.login.password = testpeers::kPassword;
    r.shell = std::move(command);
    r.options = options_for(sshd.port(), sshd.user(), std::move(sharing));
    return r;
}

Result<LiveSession> FlowPeerTest::connect(TerminalRequest request) {
    return rt.block_on(connect_terminal(env, std::move(request)));
}

std::vector<std::string> FlowPeerTest::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void FlowPeerTest::clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

void FlowPeerTest::advance_sweeper(std::chrono::steady_clock::duration step) {
    ticker.advance(step);
    // Waits at most about 30 seconds (15000 times 2 ms) for the sweeper to return to the ticker,
    // then returns either way.
    for (int i = 0; i < 15000 && ticker.waiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::size_t count_lines(const std::string& log, std::string_view text) {
    std::istringstream in(log);
    std::size_t n = 0;
    // Adds 0 or 1 per line, so "a a" counts once for "a".
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
}

}  // namespace quorv::ssh::flow::test
