#include <boost/json/parse.hpp>

#include <charconv>
#include <utility>

#include "ipc/mcp/commands.hpp"
#include "logging/log.hpp"
#include "mcp/agents.hpp"
#include "mcp/area.hpp"
#include "prompts/prompts.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::mcp_cmd {

namespace {

mcp::McpArea& area_of(state::AppState& state) {
    return state.slot<mcp::McpArea>();
}

boost::asio::awaitable<mcp::McpServerSettings> current_status(mcp::McpArea& area) {
    std::shared_ptr<mcp::McpState> mcp = area.state;
    const std::optional<std::uint16_t> port = area.running_port();
    std::vector<std::string> ids = co_await mcp->shared_session_ids();
    co_return co_await mcp->build_mcp_status(port, std::move(ids));
}

// "+8123" and "8123" give 8123; anything else (empty, a sign alone, "-1", blanks, 70000) none.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<mcp::Mode> parse_stored_mode(std::string_view text) {
    boost::json::error_code ec;
    boost::json::value value = boost::json::parse(text, ec);
    if (ec || !value.is_string()) return std::nullopt;
    return mcp::mode_from_text(value.get_string());
}

Task<mcp::McpServerSettings> start_mcp_server(dispatch::FrontendCall& call, state::AppState& state,
                                              std::optional<std::uint16_t> port) {
    mcp::McpArea& area = area_of(state);
    std::shared_ptr<mcp::McpState> mcp = area.state;
    if (area.running_port()) co_return co_await current_status(area);

    std::optional<std::string> token = co_await read_mcp_setting(state, "mcp_bearer_token");
    if (!token) {
        token = generate_mcp_token();
        Status stored = co_await write_mcp_setting(state, "mcp_bearer_token", *token);
        if (!stored) co_return std::move(stored).error();
    }
    mcp->set_token(token);
    mcp->set_confirm_handler(std::make_shared<const mcp::ConfirmHandler>(make_confirm_handler(state)));
    mcp->set_input_writer(std::make_shared<const mcp::InputWriter>(make_input_writer(state)));
    mcp->set_input_probe(std::make_shared<const mcp::InputProbe>(make_input_probe(state)));

    auto launched = mcp::McpEndpoint::launch(call.shell->task_executor(), mcp, port.value_or(0));
    if (!launched) co_return std::move(launched).error();
    std::shared_ptr<mcp::McpEndpoint> endpoint = std::move(*launched);
    const std::uint16_t bound = endpoint->port();
    std::shared_ptr<mcp::McpEndpoint> replaced;
    {
        std::lock_guard lock(area.server_mutex);
        replaced = std::exchange(area.server, endpoint);
    }
    if (replaced) co_await replaced->stop_and_wait();
    mcp->enabled.store(true);
    Status stored = co_await write_mcp_setting(state, "mcp_enabled", "true");
    if (stored) stored = co_await write_mcp_setting(state, "mcp_port", std::to_string(bound));
    if (!stored) {
        // Not remembered: the server does not stay on either, so that the page and the next start
        // agree with what is stored.
        {
            std::lock_guard lock(area.server_mutex);
            if (area.server == endpoint) area.server = nullptr;
        }
        co_await endpoint->stop_and_wait();
        mcp->enabled.store(false);
        co_return std::move(stored).error();
    }
    QLOG_INFO(kLogTarget, "MCP server enabled on port {}", bound);
    std::vector<std::string> ids = co_await mcp->shared_session_ids();
    co_return co_await mcp->build_mcp_status(bound, std::move(ids));
}

}  // namespace

Task<mcp::McpServerSettings> mcp_start(dispatch::FrontendCall& call, state::AppState& state,
                                       McpStartArgs& args) {
    co_return co_await start_mcp_server(call, state, args.port);
}

Task<mcp::McpServerSettings> mcp_stop(state::AppState& state) {
    mcp::McpArea& area = area_of(state);
    std::shared_ptr<mcp::McpState> mcp = area.state;
    std::shared_ptr<mcp::McpEndpoint> endpoint;
    {
        std::lock_guard lock(area.server_mutex);
        endpoint = std::exchange(area.server, nullptr);
    }
    if (endpoint) co_await endpoint->stop_and_wait();
    mcp->enabled.store(false);
    mcp->set_token(std::nullopt);
    mcp->set_confirm_handler(nullptr);
    mcp->set_input_writer(nullptr);
    mcp->set_input_probe(nullptr);
    co_await mcp->clear_sessions();
    // Every question still open counts as refused at once.
    if (state.prompter) state.prompter->tables().mcp_confirmations.cancel_all();
    QUORV_CO_CHECK(co_await write_mcp_setting(state, "mcp_enabled", "false"));
    QLOG_INFO(kLogTarget, "MCP server disabled");
    co_return co_await mcp->build_mcp_status(std::nullopt, {});
}

Task<mcp::McpServerSettings> mcp_status(state::AppState& state) {
    co_return co_await current_status(area_of(state));
}

Task<mcp::McpServerSettings> mcp_restore(dispatch::FrontendCall& call, state::AppState& state) {
    mcp::McpArea& area = area_of(state);
    std::shared_ptr<mcp::McpState> mcp = area.state;
    if (auto agent = co_await read_mcp_setting(state, "mcp_agent")) (void)mcp->set_agent(*agent);
    if (auto stored = co_await read_mcp_setting(state, "mcp_mode"))
        if (auto mode = parse_stored_mode(*stored)) mcp->set_mode(*mode);
    std::optional<std::string> enabled = co_await read_mcp_setting(state, "mcp_enabled");
    if (enabled && *enabled == "true" && !area.running_port()) {
        std::optional<std::string> stored_port = co_await read_mcp_setting(state, "mcp_port");
        std::optional<std::uint16_t> port = stored_port ? parse_port(*stored_port) : std::nullopt;
        auto started = co_await start_mcp_server(call, state, port);
        if (started) co_return std::move(*started);
        QLOG_WARN(kLogTarget, "Could not restore the MCP server: {}", started.message());
    }
    co_return co_await current_status(area);
}

Task<mcp::McpServerSettings> mcp_regenerate_token(state::AppState& state) {
    mcp::McpArea& area = area_of(state);
    std::shared_ptr<mcp::McpState> mcp = area.state;
    std::string token = generate_mcp_token();
    // A token that could not be stored is not taken: the one in use stays, as stored.
    QUORV_CO_CHECK(co_await write_mcp_setting(state, "mcp_bearer_token", token,
                                              "Could not persist the regenerated MCP token: "));
    mcp->set_token(std::move(token));
    QLOG_INFO(kLogTarget, "MCP token regenerated");
    co_return co_await current_status(area);
}

Task<std::vector<std::string>> mcp_share_session(state::AppState& state, McpShareArgs& args) {
    std::shared_ptr<mcp::McpState> mcp = area_of(state).state;
    if (!mcp->enabled.load())
        co_return make_error("The MCP server is not running. Enable it in Settings > AI first.");
    mcp::SessionKind kind;
    if (args.kind == "ssh")
        kind = mcp::SessionKind::ssh;
    else if (args.kind == "local")
        kind = mcp::SessionKind::local;
    else
        co_return make_error("Unknown session kind `" + args.kind + "`");
    co_await mcp->share_session(args.session_id, kind, args.host, args.username);
    co_return co_await mcp->shared_session_ids();
}

Task<std::vector<std::string>> mcp_unshare_session(state::AppState& state, McpSessionIdArgs& args) {
    std::shared_ptr<mcp::McpState> mcp = area_of(state).state;
    co_await mcp->unshare_session(args.session_id);
    co_return co_await mcp->shared_session_ids();
}

Task<mcp::McpServerSettings> mcp_set_mode(state::AppState& state, McpModeArgs& args) {
    mcp::McpArea& area = area_of(state);
    // Stored first: a mode that could not be stored is not taken either.
    std::string stored_mode = "\"" + std::string(mcp::mode_text(args.mode)) + "\"";
    QUORV_CO_CHECK(co_await write_mcp_setting(state, "mcp_mode", std::move(stored_mode)));
    area.state->set_mode(args.mode);
    QLOG_INFO(kLogTarget, "MCP mode set to {}", mcp::mode_debug_name(args.mode));
    co_return co_await current_status(area);
}

Task<mcp::McpServerSettings> mcp_set_session_mode(state::AppState& state, McpSessionModeArgs& args) {
    mcp::McpArea& area = area_of(state);
    std::shared_ptr<mcp::McpState> mcp = area.state;
    Status set = co_await mcp->set_session_mode(args.session_id, args.mode);
    if (!set) co_return std::move(set).error();
    co_return co_await current_status(area);
}

Task<std::vector<McpAgentSummary>> mcp_list_agents() {
    std::vector<McpAgentSummary> out;
    for (const mcp::AgentProfile& agent : mcp::builtin_agents()) {
        McpAgentSummary summary{agent.id, agent.name, agent.description, agent.read_only(), {}};
        for (mcp::McpTool tool : agent.tools) summary.tools.emplace_back(mcp::tool_name(tool));
        out.push_back(std::move(summary));
    }
    co_return out;
}

Task<mcp::McpServerSettings> mcp_set_agent(state::AppState& state, McpAgentArgs& args) {
    mcp::McpArea& area = area_of(state);
    if (!mcp::find_agent(args.agent_id)) {
        QUORV_CO_CHECK(area.state->set_agent(args.agent_id));  // an unknown id: the state's own refusal
    }
    // Stored first: an agent that could not be stored is not taken either.
    QUORV_CO_CHECK(co_await write_mcp_setting(state, "mcp_agent", args.agent_id));
    QUORV_CO_CHECK(area.state->set_agent(args.agent_id));
    co_return co_await current_status(area);
}

Task<mcp::McpServerSettings> mcp_set_session_agent(state::AppState& state, McpSessionAgentArgs& args) {
    mcp::McpArea& area = area_of(state);
    std::shared_ptr<mcp::McpState> mcp = area.state;
    Status set = co_await mcp->set_session_agent(args.session_id, args.agent_id);
    if (!set) co_return std::move(set).error();
    co_return co_await current_status(area);
}

}  // namespace quorv::ipc::mcp_cmd
