#include "mcp/tools.hpp"

#include <boost/json/array.hpp>

#include <algorithm>
#include <vector>

#include "mcp/gate.hpp"
#include "mcp/redact.hpp"

namespace quorv::mcp {

namespace json = boost::json;

namespace {

json::object string_property(std::string_view description = {}) {
    json::object p;
    if (!description.empty()) p["description"] = description;
    p["type"] = "string";
    return p;
}

json::object schema(json::object properties, std::initializer_list<std::string_view> required) {
    json::object s;
    s["additionalProperties"] = false;
    s["properties"] = std::move(properties);
    if (required.size() > 0) {
        json::array r;
        for (std::string_view name : required) r.emplace_back(name);
        s["required"] = std::move(r);
    }
    s["type"] = "object";
    return s;
}

json::object definition(std::string_view name, std::string_view description, json::object input_schema) {
    json::object d;
    d["description"] = description;
    d["inputSchema"] = std::move(input_schema);
    d["name"] = name;
    return d;
}

json::object tool_definition(McpTool tool) {
    switch (tool) {
        case McpTool::list_sessions:
            return definition(
                "list_sessions",
                "List the terminal sessions the user has explicitly shared with you. Returns an "
                "empty list when nothing is shared \u2014 that is normal and not an error; ask the "
                "user to share a session in Quorv. Start here.",
                schema(json::object{}, {}));
        case McpTool::describe_session: {
            json::object props;
            props["sessionId"] = string_property();
            return definition(
                "describe_session",
                "Everything about one session in a single call: host, user, whether that user is "
                "root, shell, and the current state of the screen. You MUST call this before "
                "send_input \u2014 that is enforced, not advisory. Call it once per session.",
                schema(std::move(props), {"sessionId"}));
        }
        case McpTool::read_output: {
            json::object lines;
            lines["description"] = "Lines from the end of the scrollback. Default 120.";
            lines["maximum"] = 500;
            lines["minimum"] = 1;
            lines["type"] = "integer";
            json::object props;
            props["lines"] = std::move(lines);
            props["sessionId"] = string_property();
            return definition(
                "read_output",
                "Read recent output from a session. Call this IMMEDIATELY before every send_input: "
                "writing against a screen you have not just read is refused. Returns the sequence "
                "number your next write must match, so a read and a write are a complete pair "
                "with no third call.",
                schema(std::move(props), {"sessionId"}));
        }
        case McpTool::send_input: {
            json::object props;
            props["command"] =
                string_property("Exactly what to type. A newline is added; do not include one.");
            props["rationale"] = string_property("Why, in plain language. A human reads this and decides.");
            json::object refs;
            refs["description"] =
                "What you are basing this on: a man page, vendor docs, a runbook. Required for anything that "
                "changes system state.";
            refs["items"] = json::object{{"type", "string"}};
            refs["type"] = "array";
            props["references"] = std::move(refs);
            props["rollback"] = string_property(
                "How to undo it. Required for destructive commands. If you cannot state it, do not run the "
                "command.");
            props["sessionId"] = string_property();
            return definition(
                "send_input",
                "Type into a session. A human sees your rationale and approves or rejects it before anything "
                "reaches the shell \u2014 write the rationale for that person, not for a log. This runs on a "
                "real machine and there is no undo. Preconditions, all enforced: describe_session called, "
                "read_output called since the last output, no password prompt waiting, no credential in the "
                "command itself.",
                schema(std::move(props), {"sessionId", "command", "rationale"}));
        }
    }
    return {};
}

}  // namespace

json::object tool_input_schema(McpTool tool) {
    json::object definition = tool_definition(tool);
    return std::move(definition["inputSchema"].as_object());
}

json::array mcp_tool_definitions(const AgentProfile& agent) {
    json::array out;
    for (McpTool tool :
         {McpTool::list_sessions, McpTool::describe_session, McpTool::read_output, McpTool::send_input})
        if (agent.has_tool(tool)) out.push_back(tool_definition(tool));
    return out;
}

json::object list_sessions(const SessionMap& sessions) {
    json::array list;
    for (const auto& [id, session] : sessions) {  // the map is ordered by id, byte for byte
        json::object info;
        info["host"] = session.host;
        info["kind"] = kind_text(session.kind);
        info["sessionId"] = session.id;
        info["username"] = session.username;
        list.push_back(std::move(info));
    }
    json::object out;
    if (list.empty())
        out["note"] =
            "The user has not shared any session. This is not an error. Ask them to enable sharing on a "
            "terminal tab in Quorv.";
    out["sessions"] = std::move(list);
    return out;
}

std::string missing_session_text(const SessionMap& sessions, std::string_view id) {
    if (sessions.empty())
        return "No session `" + std::string(id) +
               "`, and nothing is shared. Ask the user to share a terminal tab.";
    std::string ids;
    for (const auto& [key, session] : sessions) {
        if (!ids.empty()) ids += ", ";
        ids += key;
    }
    return "No session `" + std::string(id) + "`. Shared sessions are: " + ids + ".";
}

Result<json::object> describe_session(const SessionMap& sessions, AgentConnection& connection,
                                      std::string_view id) {
    auto it = sessions.find(id);
    if (it == sessions.end()) return make_error(missing_session_text(sessions, id));
    const SharedSession& session = it->second;
    connection.described.insert(std::string(id));
    connection.read_positions[std::string(id)] = session.output_seq;
    RedactionResult screen = redact_secrets(session.recent_lines(40));
    const bool root = session.username == "root";
    json::object out;
    out["awaitingSecretPrompt"] = awaiting_secret_prompt(session.output.text());
    out["host"] = session.host;
    out["isRoot"] = root;
    out["kind"] = kind_text(session.kind);
    out["recentScreen"] = screen.text;
    out["redactedCount"] = screen.count;
    out["sequence"] = session.output_seq;
    out["sessionId"] = session.id;
    if (session.shell)
        out["shell"] = *session.shell;
    else
        out["shell"] = nullptr;
    out["username"] = session.username;
    out["warning"] = root ? "You are root on this machine. Every command runs unrestricted."
                          : "Commands may still escalate via sudo. Check before assuming they cannot.";
    return out;
}

Result<json::object> read_output(const SessionMap& sessions, AgentConnection& connection, std::string_view id,
                                 const json::value* lines) {
    auto it = sessions.find(id);
    if (it == sessions.end()) return make_error(missing_session_text(sessions, id));
    const SharedSession& session = it->second;
    std::uint64_t wanted = 120;
    if (lines != nullptr) {
        if (lines->is_uint64())
            wanted = lines->get_uint64();
        else if (lines->is_int64() && lines->get_int64() >= 0)
            wanted = static_cast<std::uint64_t>(lines->get_int64());
    }
    const std::size_t count = wanted == 0 ? 1 : (wanted > 500 ? 500 : static_cast<std::size_t>(wanted));
    RedactionResult text = redact_secrets(session.recent_lines(count));
    connection.read_positions[std::string(id)] = session.output_seq;
    json::object out;
    out["awaitingSecretPrompt"] = awaiting_secret_prompt(session.output.text());
    if (text.count == 0)
        out["note"] = nullptr;
    else
        out["note"] =
            std::to_string(text.count) +
            " value(s) were masked by Quorv before you saw this. The text is incomplete \u2014 do not "
            "infer their contents.";
    out["output"] = text.text;
    out["redactedCount"] = text.count;
    out["sequence"] = session.output_seq;
    out["sessionId"] = session.id;
    return out;
}

json::object agent_prompt_entry(const AgentProfile& agent) {
    json::object out;
    out["arguments"] = json::array{};
    out["description"] = agent.description;
    out["name"] = agent.id;
    out["title"] = agent.name;
    return out;
}

json::object agent_prompt_content(const AgentProfile& agent) {
    json::object content;
    content["text"] = agent.system_prompt;
    content["type"] = "text";
    json::object message;
    message["content"] = std::move(content);
    message["role"] = "user";
    json::object out;
    out["description"] = agent.description;
    out["messages"] = json::array{std::move(message)};
    return out;
}

json::object tool_answer(std::string text, bool is_error) {
    json::object item;
    item["text"] = text;
    item["type"] = "text";
    json::object out;
    out["content"] = json::array{std::move(item)};
    out["isError"] = is_error;
    return out;
}

json::object tool_error_result(std::string text) {
    return tool_answer(std::move(text), true);
}

}  // namespace quorv::mcp
