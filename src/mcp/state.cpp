/*
 * Keeps the registry of shared sessions, what each connection has noted about them, the agent,
 * mode and token settings, and the replaceable handlers, under separate locks. Terminal output
 * enters through mirror_output: it goes straight into the session's ring if the registry is free,
 * and otherwise waits in pending_ for a drain coroutine. The draining_ flag gives one party at a
 * time the right to write mirrored output, which keeps the chunks in order. The registry locks are
 * awaited by coroutines, while the plain mutexes are held for short steps that contain no
 * co_await.
 */
#include "mcp/state.hpp"

#include <algorithm>
#include <utility>

#include "mcp/local_looks.hpp"
#include "runtime/spawn.hpp"

namespace quorv::mcp {

// mode_from_text reads these words back, so they must stay distinct. A value outside the
// enumeration reads as "ask".
std::string_view mode_text(Mode mode) noexcept {
    switch (mode) {
        case Mode::ask:
            return "ask";
        case Mode::auto_safe:
            return "auto_safe";
        case Mode::auto_mode:
            return "auto";
        case Mode::dangerous:
            return "dangerous";
    }
    return "ask";
}

std::string_view mode_debug_name(Mode mode) noexcept {
    switch (mode) {
        case Mode::ask:
            return "Ask";
        case Mode::auto_safe:
            return "AutoSafe";
        case Mode::auto_mode:
            return "Auto";
        case Mode::dangerous:
            return "Dangerous";
    }
    return "Ask";
}

// The comparison is exact: "auto" gives Mode::auto_mode, while "Auto", the debug name, gives none.
std::optional<Mode> mode_from_text(std::string_view text) noexcept {
    for (Mode mode : {Mode::ask, Mode::auto_safe, Mode::auto_mode, Mode::dangerous})
        if (mode_text(mode) == text) return mode;
    return std::nullopt;
}

std::string_view kind_text(SessionKind kind) noexcept {
    return kind == SessionKind::local ? "local" : "ssh";
}

std::string endpoint_url(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/mcp";
}

// The views in lines point into the local copy of the output, so they are joined before it goes. A
// final break adds no empty line: "a\nb\n" with n = 1 gives "b". An n of 0 gives an empty string.
std::string SharedSession::recent_lines(std::size_t n) const {
    const std::string all = output.text();
    std::vector<std::string_view> lines;
    std::string_view rest(all);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A carriage return at the end of an unfinished line stays, as its line feed may still
        // come.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    const std::size_t first = lines.size() > n ? lines.size() - n : 0;
    std::string out;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) out += '\n';
        out += lines[i];
    }
    return out;
}

McpState::McpState(const runtime::Clock* clock, McpPolicy policy)
    : clock_(clock != nullptr ? clock : &runtime::system_clock()),
      policy_(policy),
      local_looks_(std::make_shared<const LocalLooks>()) {}

// Keeps a second set of the ids beside the registry, so that is_shared can answer plain functions
// without awaiting the sessions lock. The callers change it while they hold the sessions write
// guard, which keeps the two in step.
void McpState::note_shared(const std::string& id, bool shared) {
    std::unique_lock lock(shared_ids_mutex_);
    if (shared)
        shared_ids_.insert(id);
    else
        shared_ids_.erase(id);
}

void McpState::forget_all_shared() {
    std::unique_lock lock(shared_ids_mutex_);
    shared_ids_.clear();
}

bool McpState::is_shared(std::string_view id) const {
    std::shared_lock lock(shared_ids_mutex_);
    return shared_ids_.find(id) != shared_ids_.end();
}

std::size_t McpState::shared_count() const {
    std::shared_lock lock(shared_ids_mutex_);
    return shared_ids_.size();
}

// Sharing an id again replaces its whole record; the old ring, counter and overrides are not
// carried over.
boost::asio::awaitable<void> McpState::share_session(std::string id, SessionKind kind, std::string host,
                                                     std::string username) {
    {
        auto sessions_guard = co_await sessions.write();
        SharedSession session;
        session.id = id;
        session.host = std::move(host);
        session.username = std::move(username);
        session.kind = kind;
        (*sessions_guard)[id] = std::move(session);
        note_shared(id, true);
        // Output queued for the record that is replaced belongs to it.
        std::lock_guard lock(pending_mutex_);
        pending_.erase(id);
    }
    // A replaced record starts again at output count 0: a read position kept from the old one
    // could equal the new count, and the stale-screen check would pass on a screen never read.
    auto connections_guard = co_await connections.write();
    for (auto& [key, connection] : *connections_guard) {
        connection.described.erase(id);
        connection.read_positions.erase(id);
    }
}

boost::asio::awaitable<void> McpState::unshare_session(std::string id) {
    {
        auto sessions_guard = co_await sessions.write();
        sessions_guard->erase(id);
        // From here on mirror_output turns the session's output away at its first check.
        note_shared(id, false);
        std::lock_guard lock(pending_mutex_);
        pending_.erase(id);
    }
    auto connections_guard = co_await connections.write();
    for (auto& [key, connection] : *connections_guard) {
        connection.described.erase(id);
        if (auto it = connection.read_positions.find(id); it != connection.read_positions.end())
            connection.read_positions.erase(it);
    }
}

boost::asio::awaitable<std::vector<std::string>> McpState::shared_session_ids() {
    auto guard = co_await sessions.read();
    std::vector<std::string> ids;
    ids.reserve(guard->size());
    for (const auto& [id, session] : *guard) ids.push_back(id);
    // Sorted, so that the result does not depend on the map's order.
    std::sort(ids.begin(), ids.end());
    co_return ids;
}

// Awaits the registry itself and does not go through pending_. output_seq counts chunks, not
// bytes, so even an empty one raises it. Output for an id that is not shared is dropped.
boost::asio::awaitable<void> McpState::record_session_output(std::string id, std::string bytes) {
    auto guard = co_await sessions.write();
    auto it = guard->find(id);
    if (it == guard->end()) co_return;
    it->second.output.append(bytes);
    ++it->second.output_seq;
}

// Copies the text only if it must be queued; the overload for an expiring string hands over its
// storage instead.
void McpState::mirror_output(const boost::asio::any_io_executor& executor, std::string_view id,
                             std::string_view text) {
    // A cheap first check only: the session may be unshared right after it, so the id is looked up
    // again before anything is written.
    if (!is_shared(id)) return;
    if (append_now(executor, id, text)) return;
    queue_output(executor, id, std::string(text));
}

void McpState::mirror_output(const boost::asio::any_io_executor& executor, std::string_view id,
                             std::string&& text) {
    if (!is_shared(id)) return;
    if (append_now(executor, id, text)) return;
    queue_output(executor, id, std::move(text));
}

// True means the text is dealt with, also when the session has vanished since the check; false
// means nothing was touched and the caller must queue it.
bool McpState::append_now(const boost::asio::any_io_executor& executor, std::string_view id,
                          std::string_view text) {
    std::optional<runtime::RwLock<SessionMap>::WriteGuard> guard;
    {
        std::lock_guard lock(pending_mutex_);
        // Chunks already waiting go first, and a registry in use (an agent reading a ring) is
        // waited for by the drain, never here.
        if (draining_ || !pending_.empty()) return false;
        // Other methods take the sessions lock first and pending_mutex_ second. Trying instead of
        // waiting keeps this opposite order from deadlocking.
        guard = sessions.try_write();
        if (!guard) return false;
        // Chunks given meanwhile queue behind this one.
        draining_ = true;
    }
    if (auto it = (*guard)->find(id); it != (*guard)->end()) {
        it->second.output.append(text);
        ++it->second.output_seq;
    }
    // Released first, so that a drain started below need not wait for this call.
    guard.reset();
    {
        std::lock_guard lock(pending_mutex_);
        // The look at the queue and the clearing of the flag share one lock: a chunk queued
        // earlier is seen here, and a later one finds the flag down.
        if (pending_.empty()) {
            draining_ = false;
            return true;
        }
    }
    // The flag stays set and passes to the coroutine, which clears it.
    start_drain(executor);
    return true;
}

void McpState::queue_output(const boost::asio::any_io_executor& executor, std::string_view id,
                            std::string&& text) {
    {
        std::lock_guard lock(pending_mutex_);
        auto it = pending_.find(id);
        if (it == pending_.end()) it = pending_.emplace(std::string(id), Pending{}).first;
        Pending& pending = it->second;
        pending.bytes += text.size();
        pending.chunks.push_back(std::move(text));
        // Chunks that the newer ones would push out of the ring anyway are dropped, but counted.
        while (pending.chunks.size() > 1 && pending.bytes - pending.chunks.front().size() >= kRingBytes) {
            // With chunks of 40,000, 40,000 and 30,000 bytes, the last two hold 70,000, more than
            // the ring's 65,536, so the first goes. The newest chunk stays, however large it is.
            pending.bytes -= pending.chunks.front().size();
            pending.chunks.pop_front();
            ++pending.dropped;
        }
        // The running drain looks at the queue again before it ends, so it will find this chunk.
        if (draining_) return;
        draining_ = true;
    }
    start_drain(executor);
}

void McpState::start_drain(const boost::asio::any_io_executor& executor) {
    // The state is passed as a parameter because a coroutine keeps its parameters in its frame; a
    // captured pointer would die with the temporary lambda. It keeps the object alive until the
    // drain ends, and requires that a shared_ptr owns the object.
    runtime::spawn_detached(executor, [](std::shared_ptr<McpState> self) -> boost::asio::awaitable<void> {
        co_await self->drain_pending();
    }(shared_from_this()));
}

// Expects draining_ to be set already, and clears it only in the same locked step that finds the
// queue empty.
boost::asio::awaitable<void> McpState::drain_pending() {
    for (;;) {
        std::map<std::string, Pending, std::less<>> taken;
        {
            std::lock_guard lock(pending_mutex_);
            if (pending_.empty()) {
                draining_ = false;
                co_return;
            }
            // Taking the whole queue frees pending_mutex_ before the await below; output arriving
            // meanwhile is handled in the next round.
            taken.swap(pending_);
        }
        auto guard = co_await sessions.write();
        for (auto& [id, pending] : taken) {
            auto it = guard->find(id);
            // The session was unshared after its chunks were queued, so they are dropped.
            if (it == guard->end()) continue;
            // Counts as if nothing had been dropped: one chunk dropped and two kept raise
            // output_seq by 3.
            it->second.output_seq += pending.dropped;
            for (const std::string& chunk : pending.chunks) {
                it->second.output.append(chunk);
                ++it->second.output_seq;
            }
        }
    }
}

boost::asio::awaitable<void> McpState::clear_sessions() {
    {
        // sharing also needs this guard, so no session can be added between these steps.
        auto guard = co_await sessions.write();
        guard->clear();
        forget_all_shared();
        std::lock_guard lock(pending_mutex_);
        pending_.clear();
    }
    auto guard = co_await connections.write();
    // Removes the connections' records entirely, where unshare_session only takes one id out of
    // them.
    guard->clear();
}

boost::asio::awaitable<Status> McpState::set_session_agent(std::string id,
                                                           std::optional<std::string> agent_id) {
    // Checked before the registry is awaited, so an unknown agent is reported even for an id that
    // is not shared. No agent_id lifts the override.
    if (agent_id && !find_agent(*agent_id)) co_return make_error("Unknown agent `" + *agent_id + "`");
    auto guard = co_await sessions.write();
    auto it = guard->find(id);
    if (it == guard->end()) co_return make_error("`" + id + "` is not shared");
    it->second.agent_override = std::move(agent_id);
    co_return ok_status();
}

// An empty mode lifts the override, and effective_mode then falls back on the global mode.
boost::asio::awaitable<Status> McpState::set_session_mode(std::string id, std::optional<Mode> mode) {
    auto guard = co_await sessions.write();
    auto it = guard->find(id);
    if (it == guard->end()) co_return make_error("`" + id + "` is not shared");
    it->second.mode_override = mode;
    co_return ok_status();
}

boost::asio::awaitable<std::vector<SharedSessionSummary>> McpState::shared_session_summaries() {
    auto guard = co_await sessions.read();
    std::vector<SharedSessionSummary> out;
    out.reserve(guard->size());
    for (const auto& [id, session] : *guard)
        out.push_back({session.id, session.host, session.username, session.kind, session.agent_override,
                       session.mode_override});
    co_return out;
}

// Gathers the fields under several locks in turn, so they are no single snapshot. The ids come
// from the caller, while the summaries are read here and may be newer.
boost::asio::awaitable<McpServerSettings> McpState::build_mcp_status(std::optional<std::uint16_t> port,
                                                                     std::vector<std::string> ids) {
    McpServerSettings status;
    const AgentProfile agent = current_agent();
    status.agentId = agent.id;
    status.agentName = agent.name;
    status.readOnly = agent.read_only();
    status.enabled = enabled.load();
    status.token = bearer_token();
    status.mode = mode();
    status.sessions = co_await shared_session_summaries();
    status.sharedSessionIds = std::move(ids);
    status.port = port;
    if (port) status.url = endpoint_url(*port);
    co_return status;
}

// The id is copied under the lock and looked up after it. If no profile is found, the default
// agent is returned.
AgentProfile McpState::current_agent() const {
    std::string id;
    {
        std::shared_lock lock(agent_mutex_);
        id = active_agent_;
    }
    if (auto found = find_agent(id)) return std::move(*found);
    return default_agent();
}

// An override can only narrow: with tools A and B in the session's agent and B and C in the global
// one, B remains. The other fields stay those of the session's agent. A missing or unknown
// override gives the global agent.
AgentProfile McpState::agent_for_session(const std::optional<std::string>& agent_id) const {
    AgentProfile global = current_agent();
    if (!agent_id) return global;
    auto session = find_agent(*agent_id);
    if (!session) return global;
    std::vector<McpTool> narrowed;
    for (McpTool tool : session->tools)
        if (global.has_tool(tool)) narrowed.push_back(tool);
    session->tools = std::move(narrowed);
    return std::move(*session);
}

Status McpState::set_agent(std::string_view agent_id) {
    // A refused id leaves the active agent as it was.
    if (!find_agent(agent_id)) return make_error("Unknown agent `" + std::string(agent_id) + "`");
    std::unique_lock lock(agent_mutex_);
    active_agent_ = std::string(agent_id);
    return ok_status();
}

Mode McpState::effective_mode(std::optional<Mode> mode_override) const {
    return mode_override ? *mode_override : mode();
}

void McpState::set_mode(Mode mode) {
    std::unique_lock lock(mode_mutex_);
    mode_ = mode;
}

Mode McpState::mode() const {
    std::shared_lock lock(mode_mutex_);
    return mode_;
}

std::optional<std::string> McpState::bearer_token() const {
    std::shared_lock lock(token_mutex_);
    return token_;
}

void McpState::set_token(std::optional<std::string> token) {
    std::unique_lock lock(token_mutex_);
    token_ = std::move(token);
}

void McpState::set_confirm_handler(std::shared_ptr<const ConfirmHandler> handler) {
    // Declared before the lock, so it is destroyed after the mutex is released. If this was the
    // last reference, the old handler's destructor runs without the mutex and may call these
    // methods again. The other handler setters rely on the same order.
    std::shared_ptr<const ConfirmHandler> previous;
    std::lock_guard lock(handlers_mutex_);
    previous = std::exchange(confirm_handler_, std::move(handler));
}

void McpState::set_input_writer(std::shared_ptr<const InputWriter> writer) {
    std::shared_ptr<const InputWriter> previous;
    std::lock_guard lock(handlers_mutex_);
    previous = std::exchange(input_writer_, std::move(writer));
}

void McpState::set_input_probe(std::shared_ptr<const InputProbe> probe) {
    std::shared_ptr<const InputProbe> previous;
    std::lock_guard lock(handlers_mutex_);
    previous = std::exchange(input_probe_, std::move(probe));
}

// The returned pointer shares ownership, so the probe outlives a replacement made while the caller
// still uses it; the other handler getters work alike.
std::shared_ptr<const InputProbe> McpState::input_probe() const {
    std::lock_guard lock(handlers_mutex_);
    return input_probe_;
}

std::shared_ptr<const ConfirmHandler> McpState::confirm_handler() const {
    std::lock_guard lock(handlers_mutex_);
    return confirm_handler_;
}

std::shared_ptr<const InputWriter> McpState::input_writer() const {
    std::lock_guard lock(handlers_mutex_);
    return input_writer_;
}

void McpState::set_local_looks(std::shared_ptr<const LocalLooks> looks) {
    std::shared_ptr<const LocalLooks> previous;
    std::lock_guard lock(handlers_mutex_);
    previous = std::exchange(local_looks_, std::move(looks));
}

// Not null from construction on, unless set_local_looks was given a null pointer.
std::shared_ptr<const LocalLooks> McpState::local_looks() const {
    std::lock_guard lock(handlers_mutex_);
    return local_looks_;
}

}  // namespace quorv::mcp
