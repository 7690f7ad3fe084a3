// The MCP server's shared state: the terminal sessions the user shares with agents (each with its
// recent output and output count), the guard state of the agent connection, the bearer token, the
// global agent and approval mode, the two handlers through which the server asks the user and
// types into terminals, and whether the endpoint runs. One object per process, held by the
// application state for its whole life; stopping the endpoint empties it.
//
// Locks: `sessions` then `connections` (asynchronous read-write locks, never held while waiting for
// the user or a terminal); the token, agent, mode and handlers behind blocking locks held for one
// copy or store.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "mcp/agents.hpp"
#include "mcp/mode.hpp"
#include "mcp/prompt_watch.hpp"
#include "mcp/ring.hpp"
#include "records/traits.hpp"
#include "runtime/clock.hpp"
#include "runtime/rwlock.hpp"

namespace quorv::mcp {

inline constexpr std::string_view kDefaultConnectionKey = "default";

// The time limits of the server, read against its clock.
struct McpPolicy {
    // How long a question to the user stays open.
    std::chrono::steady_clock::duration confirm_limit = std::chrono::seconds(120);
    // The sliding window of the send rate.
    std::chrono::steady_clock::duration send_window = std::chrono::seconds(60);
};

struct SharedSession {
    std::string id;
    std::string host;
    std::string username;
    OutputRing output;
    std::optional<std::string> shell;
    std::optional<std::string> agent_override;
    std::uint64_t output_seq = 0;
    SessionKind kind = SessionKind::ssh;
    std::optional<Mode> mode_override;
    // The agent's last command typed and the screen then (none before the first).
    std::optional<TypedCommand> typed;
    // The shell's primary prompt, learnt from a command the agent ran (none before).
    std::optional<LearnedPrompt> prompt;
    // An agent's command typed here could have changed what names run (an alias, a function,
    // PATH): from then on nothing is typed unasked.
    bool names_changed = false;

    // The last `n` lines of the output, joined by line feeds.
    std::string recent_lines(std::size_t n) const;
};

struct AgentConnection {
    std::deque<std::chrono::steady_clock::time_point> send_times;
    std::set<std::string, std::less<>> described;
    std::map<std::string, std::uint64_t, std::less<>> read_positions;
};

using SessionMap = std::map<std::string, SharedSession, std::less<>>;
using ConnectionMap = std::map<std::string, AgentConnection, std::less<>>;

// How the front end sees one shared session.
struct SharedSessionSummary {
    std::string sessionId;
    std::string host;
    std::string username;
    SessionKind kind = SessionKind::ssh;
    std::optional<std::string> agentId;
    std::optional<Mode> mode;
};
BOOST_DESCRIBE_STRUCT(SharedSessionSummary, (), (sessionId, host, username, kind, agentId, mode))

// The status record of every MCP command.
struct McpServerSettings {
    bool enabled = false;
    std::optional<std::uint16_t> port;
    std::optional<std::string> token;
    std::string agentId;
    std::string agentName;
    bool readOnly = true;
    std::vector<std::string> sharedSessionIds;
    Mode mode = Mode::ask;
    std::vector<SharedSessionSummary> sessions;
    std::optional<std::string> url;
};
BOOST_DESCRIBE_STRUCT(McpServerSettings, (),
                      (enabled, port, token, agentId, agentName, readOnly, sharedSessionIds, mode, sessions,
                       url))

// One question to the user about one command.
struct ConfirmRequest {
    std::string session_id;
    std::string host;
    std::string command;
    std::string rationale;
    std::vector<std::string> references;
    std::string agent_name;
    std::string danger;
    std::optional<std::string> rollback;
    std::optional<std::string> danger_reason;
};

// Asks the user; true when approved.
using ConfirmHandler = std::function<boost::asio::awaitable<bool>(ConfirmRequest)>;
// Types `text` and a line feed into the terminal, under a banner naming `label`.
using InputWriter = std::function<boost::asio::awaitable<Status>(std::string session_id, std::string text,
                                                                 std::string label, SessionKind kind)>;
// Whether the terminal of a local session reads a hidden line now (echo off while the terminal
// reads line by line: a password prompt, `read -s`); none when that cannot be told (an SSH
// session, a terminal that is gone). A shell's line editor (echo off, characters one by one) is
// not hidden input.
using InputProbe = std::function<std::optional<bool>(std::string_view session_id)>;

class LocalLooks;

class McpState : public std::enable_shared_from_this<McpState> {
  public:
    explicit McpState(const runtime::Clock* clock = nullptr, McpPolicy policy = {});

    const runtime::Clock& clock() const { return *clock_; }
    const McpPolicy& policy() const { return policy_; }

    runtime::RwLock<SessionMap> sessions;
    runtime::RwLock<ConnectionMap> connections;
    std::atomic<bool> enabled{false};

    // Registry of shared sessions.
    boost::asio::awaitable<void> share_session(std::string id, SessionKind kind, std::string host,
                                               std::string username);
    boost::asio::awaitable<void> unshare_session(std::string id);
    boost::asio::awaitable<std::vector<std::string>> shared_session_ids();
    boost::asio::awaitable<void> record_session_output(std::string id, std::string bytes);
    boost::asio::awaitable<void> clear_sessions();
    boost::asio::awaitable<Status> set_session_agent(std::string id, std::optional<std::string> agent_id);
    boost::asio::awaitable<Status> set_session_mode(std::string id, std::optional<Mode> mode);
    boost::asio::awaitable<std::vector<SharedSessionSummary>> shared_session_summaries();
    boost::asio::awaitable<McpServerSettings> build_mcp_status(std::optional<std::uint16_t> port,
                                                               std::vector<std::string> ids);

    // The terminals' hand-off of one output chunk, called on their own tasks: never waits. The
    // chunks of each session reach its ring in the order given: at once when nothing is queued and
    // no agent is reading the registry, otherwise queued and moved on `executor`; a session that
    // is not shared costs one look-up. A queue that lags drops only bytes the ring would drop, and
    // every chunk counts once in the session's output count.
    void mirror_output(const boost::asio::any_io_executor& executor, std::string_view id,
                       std::string_view text);
    // The same, taking over a chunk the caller owns (no copy).
    void mirror_output(const boost::asio::any_io_executor& executor, std::string_view id, std::string&& text);
    // Whether `id` is shared now (without waiting for the registry).
    bool is_shared(std::string_view id) const;
    std::size_t shared_count() const;

    // Global agent, mode and token.
    AgentProfile current_agent() const;
    AgentProfile agent_for_session(const std::optional<std::string>& agent_id) const;
    Status set_agent(std::string_view agent_id);
    Mode effective_mode(std::optional<Mode> mode_override) const;
    void set_mode(Mode mode);
    Mode mode() const;
    std::optional<std::string> bearer_token() const;
    void set_token(std::optional<std::string> token);

    // The two handlers (copied out; callers release the lock before calling them).
    void set_confirm_handler(std::shared_ptr<const ConfirmHandler> handler);
    void set_input_writer(std::shared_ptr<const InputWriter> writer);
    void set_input_probe(std::shared_ptr<const InputProbe> probe);
    std::shared_ptr<const InputProbe> input_probe() const;
    std::shared_ptr<const ConfirmHandler> confirm_handler() const;
    std::shared_ptr<const InputWriter> input_writer() const;
    // How the gate looks at a local tab's files (this machine's, on threads of their own, unless a
    // test sets another).
    void set_local_looks(std::shared_ptr<const LocalLooks> looks);
    std::shared_ptr<const LocalLooks> local_looks() const;

  private:
    struct Pending {
        std::deque<std::string> chunks;
        std::size_t bytes = 0;
        std::uint64_t dropped = 0;  // chunks that fell out before they reached the ring
    };
    // Appends a chunk to its ring at once when nothing is queued and the registry is free; false
    // when it must be queued instead.
    bool append_now(const boost::asio::any_io_executor& executor, std::string_view id, std::string_view text);
    void queue_output(const boost::asio::any_io_executor& executor, std::string_view id, std::string&& text);
    // Starts the one task that moves queued chunks into their rings (`draining_` already set).
    void start_drain(const boost::asio::any_io_executor& executor);
    boost::asio::awaitable<void> drain_pending();
    void note_shared(const std::string& id, bool shared);
    void forget_all_shared();

    const runtime::Clock* clock_;
    McpPolicy policy_;

    mutable std::shared_mutex shared_ids_mutex_;
    std::set<std::string, std::less<>> shared_ids_;

    std::mutex pending_mutex_;
    std::map<std::string, Pending, std::less<>> pending_;
    bool draining_ = false;

    mutable std::shared_mutex token_mutex_;
    std::optional<std::string> token_;
    mutable std::shared_mutex agent_mutex_;
    std::string active_agent_{kDefaultAgentId};
    mutable std::shared_mutex mode_mutex_;
    Mode mode_ = Mode::ask;
    mutable std::mutex handlers_mutex_;
    std::shared_ptr<const ConfirmHandler> confirm_handler_;
    std::shared_ptr<const InputWriter> input_writer_;
    std::shared_ptr<const InputProbe> input_probe_;
    std::shared_ptr<const LocalLooks> local_looks_;
};

// "http://127.0.0.1:{port}/mcp".
std::string endpoint_url(std::uint16_t port);

}  // namespace quorv::mcp
