#include "mcp/prompt_watch.hpp"

#include "mcp/plain_text.hpp"

namespace quorv::mcp {

namespace {

constexpr std::size_t kLastLineBytes = 1024;

std::string_view trimmed_end(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

bool looks_like_prompt(std::string_view line) {
    line = trimmed_end(line);
    if (line.empty()) return false;
    const char last = line.back();
    return last == '$' || last == '#' || last == '%' || last == '>';
}

// The position just past the last of `marks` in `text`, or 0 when none is there.
std::size_t last_of(std::string_view text, std::initializer_list<std::string_view> marks) {
    std::size_t best = 0;
    for (std::string_view mark : marks)
        if (const auto at = text.rfind(mark); at != std::string_view::npos && at + mark.size() > best)
            best = at + mark.size();
    return best;
}

// Whether a full-screen program (less, vim, top…) has the alternate screen on.
bool on_alternate_screen(std::string_view text) {
    const std::size_t on = last_of(text, {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"});
    const std::size_t off = last_of(text, {"\x1b[?1049l", "\x1b[?1047l", "\x1b[?47l"});
    return on > off;
}

std::string_view after_last_line_feed(std::string_view text) {
    const auto newline = text.rfind('\n');
    return newline == std::string_view::npos ? text : text.substr(newline + 1);
}

}  // namespace

std::string shown_last_line(std::string_view ring_text) {
    const std::string tail = without_terminal_controls(
        ring_text.size() > kLastLineBytes ? ring_text.substr(ring_text.size() - kLastLineBytes) : ring_text);
    return std::string(after_last_line_feed(tail));
}

bool waits_for_command(std::string_view ring_text, std::uint64_t appended,
                       const std::optional<TypedCommand>& typed) {
    std::string_view since = ring_text;
    if (typed) {
        if (appended <= typed->at) return false;
        const std::uint64_t fresh = appended - typed->at;
        if (fresh < since.size()) since = since.substr(since.size() - static_cast<std::size_t>(fresh));
    }
    if (on_alternate_screen(ring_text)) return false;
    const std::size_t on = last_of(ring_text, {"\x1b[?2004h"});
    const std::size_t off = last_of(ring_text, {"\x1b[?2004l"});
    if (on > off) {
        // The shell marks its command line, and the last mark says it is reading one.
        const std::string tail = without_terminal_controls(
            since.size() > kLastLineBytes ? since.substr(since.size() - kLastLineBytes) : since);
        if (typed && tail.find('\n') == std::string::npos) return false;
        return looks_like_prompt(after_last_line_feed(tail));
    }
    // No mark, or the last one "off" (a command runs, or the marks were switched off): only the
    // prompt that stood before the agent's last command, after its echo.
    if (!typed || !looks_like_prompt(typed->prompt)) return false;
    // The echo must still be in the ring.
    if (appended - typed->at > ring_text.size()) return false;
    const std::string shown = without_terminal_controls(since);
    const std::string echo = typed->command + "\n";
    if (!std::string_view(shown).starts_with(echo)) return false;
    const std::string_view last = after_last_line_feed(std::string_view(shown).substr(echo.size() - 1));
    return trimmed_end(last) == trimmed_end(typed->prompt);
}

}  // namespace quorv::mcp
