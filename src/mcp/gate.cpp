/*
 * Decides whether an agent's command may go to a terminal, whether it may go without asking the
 * user, and in which wording. check_send_input returns at the first check that fails; its last
 * step, take_send_slot, is the only one that changes an argument. The danger level in its pass is
 * the kind of value types_unasked weighs against the approval mode, and typed_text gives the text
 * for either answer. The gate does not look at the screen itself but takes ready-made facts. Send
 * times belong to the caller, who must pass the same deque again for the rate limit to hold.
 */
#include "mcp/gate.hpp"

#include <array>
#include <memory>

#include "mcp/patterns.hpp"
#include "mcp/read_only.hpp"
#include "mcp/redact.hpp"
#include "mcp/unasked_form.hpp"
#include "text/utf8.hpp"

namespace quorv::mcp {

namespace {

// The patterns end in `\s*$`, so a prompt counts only while nothing was printed after it:
// "Password:" matches, "Password: ok" does not. `[^\n:]*` lets more words stand before the colon
// on the same line, as in "Enter passphrase for key 'a':".
constexpr std::array<std::string_view, 7> kSecretPromptPatterns{
    R"((?i)\[sudo\]\s+password\s+for\s+\S+:\s*$)",
    R"((?i)\bpassword\s*:\s*$)",
    R"((?i)\bpassword\s+for\s+\S+\s*:\s*$)",
    R"((?i)\bpassphrase[^\n:]*:\s*$)",
    R"((?i)\benter\s+(the\s+)?(pin|passphrase|password)[^\n:]*:\s*$)",
    R"((?i)\bverification\s+code\s*:\s*$)",
    R"((?i)\b\(current\)\s+unix\s+password\s*:\s*$)",
};

// Compiled on the first call and kept for the life of the process; the language makes the
// initialisation of a local static happen once even when threads race for it.
const std::vector<std::unique_ptr<RE2>>& secret_prompts() {
    static const std::vector<std::unique_ptr<RE2>> compiled = [] {
        std::vector<std::unique_ptr<RE2>> out;
        for (std::string_view pattern : kSecretPromptPatterns)
            out.push_back(compile_builtin(pattern, "prompt pattern must compile"));
        return out;
    }();
    return compiled;
}

// Decodes one scalar at `i` (advancing it); a byte that starts no valid sequence reads as U+FFFD.
char32_t next_scalar(std::string_view text, std::size_t& i) {
    const text::CodePoint cp = text::code_point_at(text, i);
    i += cp.length;
    return cp.value;
}

// A word is any run of scalars between white space, so "list open ports" counts 3 and "check disk"
// counts 2. Decoding scalars lets Unicode spaces separate words too.
std::size_t rationale_words(std::string_view text) {
    std::size_t words = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next_scalar(text, i);
        if (text::is_white_space(c)) {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            ++words;
        }
    }
    return words;
}

// The kind decides which other values matter: `first` and `second` fill the gaps in the sentence,
// `number` is the byte limit for too_long and the seconds for rate_limited. refusal_text reads
// them by the same scheme, so change both together.
InputRefusal refuse(InputRefusal::Kind kind, std::string first = {}, std::string second = {},
                    std::uint64_t number = 0) {
    return InputRefusal{kind, std::move(first), std::move(second), number};
}

}  // namespace

std::string refusal_text(const InputRefusal& refusal) {
    using Kind = InputRefusal::Kind;
    // Without a default label a compiler can warn when a new Kind has no sentence; the empty
    // return at the end is reached only by a value outside the enumerators.
    switch (refusal.kind) {
        case Kind::tool_not_allowed:
            return "The active agent (" + refusal.first + ") does not have the `" + refusal.second +
                   "` tool. This is not a permission you can request \u2014 ask the user to switch agents in "
                   "Quorv if a different capability is genuinely needed.";
        case Kind::secret_prompt:
            return "Terminal echo is off, which means a password or other secret is being typed right now. "
                   "Input is refused. Ask the user to type it themselves.";
        case Kind::too_long:
            return "Input exceeds " + std::to_string(refusal.number) +
                   " bytes. Do not paste a script into a shell: write it to a file so the user can read it "
                   "before it runs.";
        case Kind::control_character:
            return "This command holds a control character (such as a tab, a carriage return, an escape or "
                   "a delete). The shell would act on it as a key, so what ran would differ from what was "
                   "checked and shown to the user. Send plain text only; Quorv adds the newline.";
        case Kind::credential_in_command:
            return "This command contains what looks like a credential in the clear. It would be written to "
                   "shell history and to Quorv's log. Use a file, an environment variable, or ask the user "
                   "to "
                   "enter it.";
        case Kind::not_described:
            return "Call `describe_session` for this session first. You must know the host, the shell and "
                   "whether you are root before acting on it.";
        case Kind::stale_screen:
            return "The session has produced output since your last `read_output`. Call `read_output` again "
                   "and re-read before sending anything \u2014 you are looking at a stale screen.";
        case Kind::weak_rationale:
            return "`rationale` is required and must be a real sentence. A human reads it and decides "
                   "whether "
                   "to allow the command \u2014 write it for them.";
        case Kind::rule_matched:
            return "Refused: " + refusal.first;
        case Kind::missing_references:
            return "This command requires `references` (documentation, a man page, a runbook) because " +
                   refusal.first + ". Cite what you are basing this on.";
        case Kind::missing_rollback:
            return "This command is destructive and the active agent requires a `rollback`: state how to "
                   "undo "
                   "it. If you cannot describe the undo, you are not ready to run it.";
        case Kind::rate_limited:
            return "Too many commands too quickly. Wait " + std::to_string(refusal.number) +
                   "s. If you are looping, stop and read the output \u2014 something is not working the way "
                   "you think.";
    }
    return {};
}

std::string missing_shared_session_text(std::string_view id) {
    return "No shared session `" + std::string(id) +
           "`. Call list_sessions \u2014 the user may have stopped sharing it.";
}

bool awaiting_secret_prompt(std::string_view screen) {
    // The last 201 scalars.
    std::size_t start = screen.size();
    std::size_t scalars = 0;
    // Walks back one scalar per round by skipping UTF-8 continuation bytes (10xxxxxx), so the cut
    // never falls inside a well-formed character. A shorter screen is taken whole, and an empty
    // one leaves the tail empty.
    while (start > 0 && scalars < 201) {
        --start;
        while (start > 0 && (static_cast<unsigned char>(screen[start]) & 0xC0) == 0x80) --start;
        ++scalars;
    }
    std::string_view tail = screen.substr(start);
    // White space removed from the end.
    while (!tail.empty()) {
        std::size_t last = tail.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(tail[last]) & 0xC0) == 0x80) --last;
        std::size_t i = last;
        if (!text::is_white_space(next_scalar(tail, i))) break;
        tail.remove_suffix(tail.size() - last);
    }
    for (const auto& re : secret_prompts())
        if (found_in(*re, tail)) return true;
    return false;
}

// Tests decoded scalars, not bytes: the dash U+2014 is encoded as E2 80 94, and its last two bytes
// would pass for C1 controls in a byte-wise test. The line feed is let through, so a command may
// span lines.
bool holds_control_character(std::string_view command) {
    for (std::size_t i = 0; i < command.size();) {
        const char32_t c = next_scalar(command, i);
        if ((c < 0x20 && c != U'\n') || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
    }
    return false;
}

std::optional<std::uint64_t> take_send_slot(std::deque<std::chrono::steady_clock::time_point>& send_times,
                                            std::uint32_t limit, std::chrono::steady_clock::time_point now,
                                            std::chrono::steady_clock::duration window) {
    while (!send_times.empty() && now - send_times.front() > window) send_times.pop_front();
    // Only an admitted send is recorded; a refused attempt does not lengthen the wait.
    if (send_times.size() < limit) {
        send_times.push_back(now);
        return std::nullopt;
    }
    // Reached with an empty deque only when `limit` is 0. There is no oldest send to count from,
    // and front() would be undefined, so the whole window is given, rounded up.
    if (send_times.empty())
        return static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(window).count());
    // Time until the oldest send leaves the window: with a 60 s window and that send 45 s ago, 15
    // is returned. Fractions are dropped, and anything below one second is given as 1 so that the
    // agent is never told to wait 0 s.
    const auto left = send_times.front() + window - now;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(left).count();
    return static_cast<std::uint64_t>(whole < 1 ? 1 : whole);
}

GateOutcome check_send_input(const AgentProfile& profile, const GateFacts& facts, const SendInputArgs& args,
                             std::deque<std::chrono::steady_clock::time_point>& send_times,
                             std::chrono::steady_clock::time_point now,
                             std::chrono::steady_clock::duration window) {
    using Kind = InputRefusal::Kind;
    // With the return at the end this keeps the rule that exactly one of `pass` and `refusal` is
    // set.
    auto refused = [](InputRefusal r) { return GateOutcome{std::nullopt, std::move(r)}; };
    if (!profile.has_tool(McpTool::send_input))
        return refused(refuse(Kind::tool_not_allowed, profile.name, "send_input"));
    if (facts.awaiting_secret) return refused(refuse(Kind::secret_prompt));
    // Counts bytes, not characters: 2048 pass, 2049 are refused. Standing before the scans, it
    // also bounds the text that they and the agent's patterns have to read.
    if (args.command.size() > kMaxCommandBytes)
        return refused(refuse(Kind::too_long, {}, {}, kMaxCommandBytes));
    if (holds_control_character(args.command)) return refused(refuse(Kind::control_character));
    if (holds_secret(args.command)) return refused(refuse(Kind::credential_in_command));
    if (!facts.described) return refused(refuse(Kind::not_described));
    if (!facts.read_is_current) return refused(refuse(Kind::stale_screen));
    if (rationale_words(args.rationale) < 3) return refused(refuse(Kind::weak_rationale));
    // Rules are tried in the profile's order and the first match decides which message the agent
    // gets.
    for (const GuardRule& rule : profile.guard_rules) {
        auto re = compile_pattern(rule.pattern);
        if (!re) continue;
        if (found_in(*re, args.command)) return refused(refuse(Kind::rule_matched, rule.message));
    }
    const guard::Classification classified = guard::classify_command(args.command, profile.guard_level);
    // An unknown level is not weighty: it needs references only if the profile demands them for
    // every command.
    const bool weighty = classified.level == guard::DangerLevel::sensitive ||
                         classified.level == guard::DangerLevel::destructive;
    if ((weighty || profile.requires_references) && args.references.empty())
        return refused(
            refuse(Kind::missing_references, classified.reason.value_or("the active agent requires it")));
    // A rollback of nothing but white space counts as missing.
    if (classified.level == guard::DangerLevel::destructive && profile.requires_rollback &&
        (!args.rollback || text::trim_white_space(*args.rollback).empty()))
        return refused(refuse(Kind::missing_rollback));
    // The agent's own limit can only lower the common one: 5 gives 5, 20 gives 12, unset gives 12,
    // and 0 refuses every send.
    const std::uint32_t limit =
        profile.max_sends_per_minute && *profile.max_sends_per_minute < kMaxSendsPerMinute
            ? *profile.max_sends_per_minute
            : kMaxSendsPerMinute;
    // Must stay the last check, since it uses up a slot: a command refused above costs none, while
    // one that passes has spent its slot before any approval.
    if (auto wait = take_send_slot(send_times, limit, now, window))
        return refused(refuse(Kind::rate_limited, {}, {}, *wait));
    return GateOutcome{GatePass{classified.level, classified.reason}, std::nullopt};
}

bool types_unasked(Mode mode, guard::DangerLevel level, std::string_view command, bool at_prompt,
                   bool names_changed, const PathLookup* local_files) {
    // Dangerous mode is left out here and still types unasked; ask needs no test, as it returns
    // false below.
    if (names_changed && (mode == Mode::auto_mode || mode == Mode::auto_safe)) return false;
    switch (mode) {
        case Mode::ask:
            return false;
        case Mode::dangerous:
            return true;
        case Mode::auto_mode:
            // What the guard cannot place, or the reading cannot tell without running it, could be
            // anything, a deletion too; and what cannot be typed behind `command` could run the
            // user's alias or function. Typed into anything but the shell's own prompt, it would be
            // read by another program.
            return level < guard::DangerLevel::unknown && guard::read_without_running(command) &&
                   unasked_form(command).has_value() && at_prompt;
        case Mode::auto_safe:
            break;
    }
    // `level` may have been rated under a laxer guard level, so the command is rated again under
    // strict and both must say benign. The plain comparison comes first and saves the second
    // classification.
    if (level != guard::DangerLevel::benign) return false;
    if (guard::classify_command(command, guard::GuardLevel::strict).level != guard::DangerLevel::benign)
        return false;
    // Typed while something else runs, the text would go to that program (a pager's "!" line).
    return at_prompt && known_read_only(command, local_files) && unasked_form(command).has_value();
}

// The fallback to the plain command is not reached in the auto modes when types_unasked has just
// allowed the same command, because it demands that a form exists.
std::string typed_text(Mode mode, std::string_view command, bool asked) {
    if (asked || mode == Mode::dangerous) return std::string(command);
    return unasked_form(command).value_or(std::string(command));
}

}  // namespace quorv::mcp
