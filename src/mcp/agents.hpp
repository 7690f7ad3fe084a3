// The built-in agent profiles: the four roles an outside agent acts in. A profile decides which MCP
// tools the agent is offered, its instructions (served as its one MCP prompt), its own forbidden
// commands, the justifications it must give and how closely its commands are classified. The
// catalogue is fixed in the program and built afresh on every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guard/classify.hpp"

namespace quorv::mcp {

// The four tools, in their fixed order.
enum class McpTool { list_sessions, describe_session, read_output, send_input };

// "list_sessions", "describe_session", "read_output", "send_input".
std::string_view tool_name(McpTool tool) noexcept;
std::optional<McpTool> tool_from_name(std::string_view name) noexcept;

struct GuardRule {
    std::string pattern;  // compiled at every check
    std::string message;  // the refusal text the agent gets
};

struct AgentProfile {
    std::string id;
    std::string name;
    std::string description;
    std::string system_prompt;
    std::vector<McpTool> tools;
    std::vector<GuardRule> guard_rules;
    std::optional<std::uint32_t> max_sends_per_minute;
    bool requires_references = false;
    bool requires_rollback = false;
    guard::GuardLevel guard_level = guard::GuardLevel::sensitive;

    bool has_tool(McpTool tool) const;
    bool read_only() const { return !has_tool(McpTool::send_input); }
};

// "linux-administrator", "devops-engineer", "devsecops-engineer", "architect", in that order.
std::vector<AgentProfile> builtin_agents();
// The profile whose id is exactly `id`.
std::optional<AgentProfile> find_agent(std::string_view id);
// "architect".
AgentProfile default_agent();

inline constexpr std::string_view kDefaultAgentId = "architect";

}  // namespace quorv::mcp
