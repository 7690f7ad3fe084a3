#include <boost/json/serialize.hpp>

#include <utility>

#include "guard/classify.hpp"
#include "guard/danger.hpp"
#include "mcp/gate.hpp"
#include "mcp/local_looks.hpp"
#include "mcp/prompt_watch.hpp"
#include "mcp/protocol.hpp"
#include "mcp/redact.hpp"
#include "mcp/tool_arguments.hpp"
#include "mcp/tools.hpp"

namespace quorv::mcp {

namespace json = boost::json;

namespace {

std::string string_arg(const json::object& args, std::string_view key) {
    const json::value* v = args.if_contains(key);
    return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

SendInputArgs decode_send_input(const json::object& args) {
    SendInputArgs out;
    out.command = string_arg(args, "command");
    out.rationale = string_arg(args, "rationale");
    if (const json::value* refs = args.if_contains("references"); refs != nullptr && refs->is_array())
        for (const json::value& ref : refs->get_array())
            if (ref.is_string()) out.references.emplace_back(ref.get_string());
    if (const json::value* rb = args.if_contains("rollback"); rb != nullptr && rb->is_string())
        out.rollback = std::string(rb->get_string());
    return out;
}

ToolCallOutcome answer(std::string text, bool is_error) {
    return ToolCallOutcome{tool_answer(std::move(text), is_error), std::nullopt};
}

// The answer for a typed command; `typed` names the text the terminal got when it differs from the
// agent's (a command typed unasked goes behind `command`).
std::string sent_answer(std::string_view command, std::string_view typed) {
    json::object out;
    out["note"] =
        "The command was approved by the user and typed into the session. Call read_output to see what it "
        "did "
        "\u2014 the result is not returned here, because output arrives asynchronously.";
    out["status"] = "sent";
    if (typed != command) out["typed"] = typed;
    return json::serialize(out);
}

// Whether the local terminal of `id` reads a hidden line now (none for SSH, or when unknown). Asked
// with no MCP lock held: the probe takes the terminals' lock.
std::optional<bool> hides_input(const McpState& state, SessionKind kind, std::string_view id) {
    if (kind != SessionKind::local) return std::nullopt;
    std::shared_ptr<const InputProbe> probe = state.input_probe();
    if (!probe) return std::nullopt;
    return (*probe)(id);
}

// The refusal's text; a stale screen also hands the unread output and counts as a read.
std::string refusal_answer(const InputRefusal& refusal, const SessionMap& sessions,
                           AgentConnection& connection, std::string_view id) {
    std::string text = refusal_text(refusal);
    if (refusal.kind != InputRefusal::Kind::stale_screen) return text;
    auto it = sessions.find(id);
    if (it == sessions.end()) return text;
    const SharedSession& session = it->second;
    RedactionResult unread = redact_secrets(session.recent_lines(120));
    connection.read_positions[std::string(id)] = session.output_seq;
    text +=
        "\n\nHere is the output you had not read, so you do not need to call read_output again. Sequence is "
        "now ";
    text += std::to_string(session.output_seq);
    text += '.';
    if (unread.count != 0) text += " " + std::to_string(unread.count) + " value(s) were masked.";
    text += "\n\n---\n";
    text += unread.text;
    return text;
}

}  // namespace

boost::asio::awaitable<ToolCallOutcome> handle_tool_call(std::shared_ptr<McpState> state, json::value params,
                                                         std::string connection_key) {
    const json::object empty;
    const json::object* params_object = params.is_object() ? &params.get_object() : nullptr;
    const json::value* name_value = params_object != nullptr ? params_object->if_contains("name") : nullptr;
    if (name_value == nullptr || !name_value->is_string())
        co_return ToolCallOutcome{std::nullopt, RpcError{-32602, "Missing tool name"}};
    const std::string name(name_value->get_string());
    const json::value* given_args = params_object->if_contains("arguments");
    json::object args;
    if (given_args != nullptr && given_args->is_object()) args = given_args->get_object();
    const std::string session_id = string_arg(args, "sessionId");

    std::optional<std::string> agent_override;
    std::optional<Mode> mode_override;
    SessionKind shared_kind = SessionKind::ssh;
    {
        auto sessions = co_await state->sessions.read();
        if (auto it = sessions->find(session_id); it != sessions->end()) {
            agent_override = it->second.agent_override;
            mode_override = it->second.mode_override;
            shared_kind = it->second.kind;
        }
    }
    const AgentProfile profile = state->agent_for_session(agent_override);
    const std::optional<McpTool> tool = tool_from_name(name);
    if (!tool) co_return ToolCallOutcome{std::nullopt, RpcError{-32602, "Unknown tool `" + name + "`"}};
    if (!profile.has_tool(*tool)) {
        InputRefusal refusal{InputRefusal::Kind::tool_not_allowed, profile.name, name, 0};
        co_return answer(refusal_text(refusal), true);
    }
    if (auto problem = argument_problem(name, tool_input_schema(*tool), given_args))
        co_return ToolCallOutcome{std::nullopt, RpcError{-32602, std::move(*problem)}};

    const bool hidden_input =
        *tool == McpTool::send_input && hides_input(*state, shared_kind, session_id).value_or(false);

    ConfirmRequest request;
    SessionKind kind = SessionKind::ssh;
    guard::DangerLevel level = guard::DangerLevel::benign;
    bool at_prompt = false;
    bool names_changed = false;
    SendInputArgs send;
    {
        auto sessions = co_await state->sessions.read();
        auto connections = co_await state->connections.write();
        AgentConnection& connection = (*connections)[connection_key];
        switch (*tool) {
            case McpTool::list_sessions:
                co_return answer(json::serialize(list_sessions(*sessions)), false);
            case McpTool::describe_session: {
                auto described = describe_session(*sessions, connection, session_id);
                if (!described) co_return answer(described.message(), true);
                co_return answer(json::serialize(*described), false);
            }
            case McpTool::read_output: {
                auto read = read_output(*sessions, connection, session_id, args.if_contains("lines"));
                if (!read) co_return answer(read.message(), true);
                co_return answer(json::serialize(*read), false);
            }
            case McpTool::send_input:
                break;
        }
        send = decode_send_input(args);
        auto it = sessions->find(session_id);
        if (it == sessions->end()) {
            InputRefusal refusal{
                InputRefusal::Kind::rule_matched, missing_shared_session_text(session_id), {}, 0};
            co_return answer(refusal_text(refusal), true);
        }
        const SharedSession& session = it->second;
        GateFacts facts;
        facts.described = connection.described.contains(session_id);
        auto read = connection.read_positions.find(session_id);
        facts.read_is_current = read != connection.read_positions.end() && read->second == session.output_seq;
        const std::string screen = session.output.text();
        // A terminal that hides what is typed asks for a secret, whatever its prompt says.
        facts.awaiting_secret = hidden_input || awaiting_secret_prompt(screen);
        std::optional<LearnedPrompt> learned = session.prompt;
        if (session.typed)
            if (auto taught = prompt_after(screen, session.output.appended(), *session.typed))
                learned = taught;
        at_prompt = waits_for_command(screen, session.output.appended(), session.typed, learned);
        names_changed = session.names_changed;
        GateOutcome gate = check_send_input(profile, facts, send, connection.send_times,
                                            state->clock().steady_now(), state->policy().send_window);
        if (gate.refusal)
            co_return answer(refusal_answer(*gate.refusal, *sessions, connection, session_id), true);
        level = gate.pass->level;
        kind = session.kind;
        request.session_id = session_id;
        request.host = session.host;
        request.command = send.command;
        request.rationale = send.rationale;
        request.references = send.references;
        request.agent_name = profile.name;
        request.danger = std::string(guard::danger_display_name(level));
        request.rollback = send.rollback;
        request.danger_reason = gate.pass->reason;
    }

    const Mode mode = state->effective_mode(mode_override);
    // The command's words first; in a local tab a command they let go unasked also has the files
    // its readers would open looked at, off this thread and within a deadline: a look that does
    // not answer (a hung network mount) leaves the path unplaced, and the command is asked.
    bool unasked = types_unasked(mode, level, send.command, at_prompt, names_changed);
    if (unasked && kind == SessionKind::local) {
        std::shared_ptr<const LocalLooks> looks = state->local_looks();
        // A named function, not a temporary inside the co_await.
        std::function<bool(const PathLookup&)> decide = [mode, level, command = send.command, at_prompt,
                                                         names_changed](const PathLookup& files) {
            return types_unasked(mode, level, command, at_prompt, names_changed, &files);
        };
        std::optional<bool> looked;
        if (looks) looked = co_await looks->decide(std::move(decide));
        unasked = looked.value_or(false);
    }
    const bool asked = !unasked;
    if (asked) {
        std::shared_ptr<const ConfirmHandler> ask = state->confirm_handler();
        if (!ask)
            co_return answer(
                "Quorv cannot ask the user to approve this right now, so it was not run. This is a safety "
                "default, not a bug \u2014 nothing executes without a human approving it.",
                true);
        boost::asio::awaitable<bool> asking = (*ask)(std::move(request));
        const bool approved = co_await std::move(asking);
        if (!approved)
            co_return answer(
                "The user rejected this command. Do not retry it or rephrase it to get a different answer "
                "\u2014 ask them what they would prefer instead.",
                true);
        // The question may have stayed open a long time: the session must still be shared, and its
        // screen must not have reached a password prompt since (the command would be typed as the
        // password).
        bool shared = false;
        bool awaiting = false;
        {
            auto sessions = co_await state->sessions.read();
            if (auto it = sessions->find(session_id); it != sessions->end()) {
                shared = true;
                awaiting = awaiting_secret_prompt(it->second.output.text());
            }
        }
        if (!shared) {
            InputRefusal refusal{
                InputRefusal::Kind::rule_matched, missing_shared_session_text(session_id), {}, 0};
            co_return answer(refusal_text(refusal), true);
        }
        if (awaiting || hides_input(*state, kind, session_id).value_or(false))
            co_return answer(
                refusal_text(InputRefusal{InputRefusal::Kind::secret_prompt, profile.name, {}, 0}), true);
    }
    const std::string text = typed_text(mode, send.command, asked);
    std::shared_ptr<const InputWriter> writer = state->input_writer();
    if (writer) {
        // What comes after this point answers this command; the next one goes unasked only once a
        // fresh prompt has come.
        auto sessions = co_await state->sessions.write();
        if (auto it = sessions->find(session_id); it != sessions->end()) {
            OutputRing& output = it->second.output;
            const std::string screen = output.text();
            // What the last command taught stays; this one's answer is read from here on.
            if (it->second.typed)
                if (auto taught = prompt_after(screen, output.appended(), *it->second.typed))
                    it->second.prompt = std::move(taught);
            it->second.typed = TypedCommand{output.appended(), text, shown_last_line(screen)};
            if (guard::changes_what_names_run(send.command)) it->second.names_changed = true;
        }
    }
    if (!writer)
        co_return answer(
            "Quorv approved the command but has no way to type it into the session right now. Nothing ran.",
            true);
    boost::asio::awaitable<Status> writing = (*writer)(session_id, text, profile.name, kind);
    Status written = co_await std::move(writing);
    if (!written) {
        std::string reason = written.message();
        while (!reason.empty() && reason.back() == '.') reason.pop_back();
        co_return answer(std::string(asked ? "The user approved this, but writing" : "Writing") +
                             " to the session failed: " + reason +
                             ". Nothing ran \u2014 check the session is still connected.",
                         true);
    }
    co_return answer(sent_answer(send.command, text), false);
}

}  // namespace quorv::mcp
