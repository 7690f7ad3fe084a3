// The write gate: every send_input of an agent passes these checks, in this order, before the
// approval flow sees it (tool, secret prompt, length, control characters, credential, described,
// current screen, rationale, the agent's own rules, classification, references, rollback, send
// rate). Also the facts about the screen (a password prompt waiting), the refusal texts the agent
// receives, and which commands an approval mode lets through without asking the user.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guard/classify.hpp"
#include "guard/danger.hpp"
#include "mcp/agents.hpp"
#include "mcp/mode.hpp"
#include "mcp/read_paths.hpp"
#include "runtime/clock.hpp"

namespace quorv::mcp {

inline constexpr std::size_t kMaxCommandBytes = 2048;
inline constexpr std::uint32_t kMaxSendsPerMinute = 12;

struct GateFacts {
    bool described = false;
    bool read_is_current = false;
    bool awaiting_secret = false;
};

// The decoded arguments of send_input: absent or mistyped values are replaced, never refused.
struct SendInputArgs {
    std::string command;
    std::string rationale;
    std::vector<std::string> references;
    std::optional<std::string> rollback;
};

struct InputRefusal {
    enum class Kind {
        tool_not_allowed,
        secret_prompt,
        too_long,
        control_character,
        credential_in_command,
        not_described,
        stale_screen,
        weak_rationale,
        rule_matched,
        missing_references,
        missing_rollback,
        rate_limited,
    };
    Kind kind = Kind::rule_matched;
    std::string first;   // the agent's name, a rule's message, a reason
    std::string second;  // the tool's name
    std::uint64_t number = 0;
};

// The refusal's sentence for the agent.
std::string refusal_text(const InputRefusal& refusal);

// "No shared session `{id}`. Call list_sessions — the user may have stopped sharing it."
std::string missing_shared_session_text(std::string_view id);

// Whether the screen (the session's recorded output) ends in a password-like prompt.
bool awaiting_secret_prompt(std::string_view screen);

// The control characters a shell acts on as keys: any C0 control but the line feed, DEL, and the
// C1 controls (U+0080 to U+009F).
bool holds_control_character(std::string_view command);

// One send slot in the sliding window: admits (recording `now`) or gives the whole seconds to wait.
std::optional<std::uint64_t> take_send_slot(std::deque<std::chrono::steady_clock::time_point>& send_times,
                                            std::uint32_t limit, std::chrono::steady_clock::time_point now,
                                            std::chrono::steady_clock::duration window);

struct GatePass {
    guard::DangerLevel level = guard::DangerLevel::benign;
    std::optional<std::string> reason;
};

struct GateOutcome {
    std::optional<GatePass> pass;
    std::optional<InputRefusal> refusal;
};

GateOutcome check_send_input(const AgentProfile& profile, const GateFacts& facts, const SendInputArgs& args,
                             std::deque<std::chrono::steady_clock::time_point>& send_times,
                             std::chrono::steady_clock::time_point now,
                             std::chrono::steady_clock::duration window);

// Whether `mode` lets a command of `level` be typed without asking the user. Under auto only a
// command that is neither destructive nor unknown and whose shell reading needs nothing run first
// (`guard::read_without_running`). Under auto_safe only
// a command that level Strict rates benign and whose every word is known to be read-only
// (`known_read_only`), sent while the session shows a fresh prompt (`at_prompt`).
// Once a command that changes what names run in the session (`guard::changes_what_names_run`) was
// typed into it (`names_changed`), neither auto nor auto_safe types anything unasked there: a
// known name could run anything. `local_files` looks at the files a reader would open when the
// tab runs on this machine (none for a remote tab).
//
// Both auto modes type unasked only what has a `command` form (`unasked_form`) and only at the
// shell's learnt prompt (`at_prompt`, `waits_for_command`).
bool types_unasked(Mode mode, guard::DangerLevel level, std::string_view command, bool at_prompt,
                   bool names_changed = false, const PathLookup* local_files = nullptr);

// What goes to the terminal for `command`: as the user saw and approved it when `asked`, as the
// agent wrote it under dangerous (nothing is checked there), else its `command` form.
std::string typed_text(Mode mode, std::string_view command, bool asked);

}  // namespace quorv::mcp
