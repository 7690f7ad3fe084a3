// The approval mode of agent input and the kind of a shared terminal.
#pragma once

#include <boost/describe/enum.hpp>

#include <optional>
#include <string_view>

#include "records/traits.hpp"

namespace quorv::mcp {

// How much of an agent's typing the user must approve (ask everything ... ask nothing).
enum class Mode { ask, auto_safe, auto_mode, dangerous };
BOOST_DESCRIBE_ENUM(Mode, ask, auto_safe, auto_mode, dangerous)

// "ask", "auto_safe", "auto", "dangerous".
std::string_view mode_text(Mode mode) noexcept;
// "Ask", "AutoSafe", "Auto", "Dangerous" (the log's names).
std::string_view mode_debug_name(Mode mode) noexcept;
std::optional<Mode> mode_from_text(std::string_view text) noexcept;

enum class SessionKind { ssh, local };
BOOST_DESCRIBE_ENUM(SessionKind, ssh, local)

std::string_view kind_text(SessionKind kind) noexcept;

}  // namespace quorv::mcp

template <>
struct quorv::records::record_traits<quorv::mcp::Mode> {
    static constexpr std::string_view name = "McpMode";
    static constexpr std::string_view names[] = {"ask", "auto_safe", "auto", "dangerous"};
};

template <>
struct quorv::records::record_traits<quorv::mcp::SessionKind> {
    static constexpr std::string_view name = "McpSessionKind";
};
