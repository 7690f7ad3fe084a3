// The four MCP tools as the agent sees them: their definitions (filtered by the agent profile),
// the three reading tools and what they record for the calling connection, and the agent's one
// MCP prompt. JSON objects built here have their keys in ascending byte order.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "mcp/agents.hpp"
#include "mcp/state.hpp"

namespace quorv::mcp {

boost::json::array mcp_tool_definitions(const AgentProfile& agent);
// The input schema of `tool`, as its definition shows it.
boost::json::object tool_input_schema(McpTool tool);

boost::json::object list_sessions(const SessionMap& sessions);
Result<boost::json::object> describe_session(const SessionMap& sessions, AgentConnection& connection,
                                             std::string_view id);
Result<boost::json::object> read_output(const SessionMap& sessions, AgentConnection& connection,
                                        std::string_view id, const boost::json::value* lines);
std::string missing_session_text(const SessionMap& sessions, std::string_view id);

boost::json::object agent_prompt_entry(const AgentProfile& agent);
boost::json::object agent_prompt_content(const AgentProfile& agent);

// {"content":[{"text":text,"type":"text"}],"isError":is_error}
boost::json::object tool_answer(std::string text, bool is_error);
boost::json::object tool_error_result(std::string text);

}  // namespace quorv::mcp
