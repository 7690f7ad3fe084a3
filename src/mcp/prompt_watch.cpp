#include "mcp/prompt_watch.hpp"

#include <functional>
#include <initializer_list>
#include <vector>

#include "mcp/terminal_controls.hpp"
#include "text/utf8.hpp"

namespace quorv::mcp {

namespace {

// How far back the last line is read, and how wide a line may grow.
constexpr std::size_t kLastLineBytes = 8192;
constexpr std::size_t kMaxColumns = 2048;

constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";

std::string_view trimmed_end(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

// One line of a terminal as it shows: each cell holds one character (its UTF-8 bytes).
class ShownLine {
  public:
    void carriage_return() { column_ = 0; }
    void back(std::size_t n) { column_ = n > column_ ? 0 : column_ - n; }
    void forward(std::size_t n) { column_ = std::min(column_ + n, kMaxColumns); }
    void to_column(std::size_t n) { column_ = std::min(n, kMaxColumns); }
    void tab() { to_column((column_ / 8 + 1) * 8); }
    void erase_to_end() {
        if (column_ < cells_.size()) cells_.resize(column_);
    }
    void erase_to_cursor() {
        for (std::size_t i = 0; i < column_ && i < cells_.size(); ++i) cells_[i] = " ";
    }
    void erase_all() { cells_.clear(); }
    void erase_chars(std::size_t n) {
        for (std::size_t i = column_; i < column_ + n && i < cells_.size(); ++i) cells_[i] = " ";
    }
    void delete_chars(std::size_t n) {
        if (column_ >= cells_.size()) return;
        const std::size_t end = std::min(cells_.size(), column_ + n);
        cells_.erase(cells_.begin() + static_cast<std::ptrdiff_t>(column_),
                     cells_.begin() + static_cast<std::ptrdiff_t>(end));
    }
    void insert_blanks(std::size_t n) {
        if (column_ >= cells_.size()) return;
        n = std::min(n, kMaxColumns - cells_.size());
        cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(column_), n, std::string(" "));
    }
    void put(std::string_view character) {
        if (column_ >= kMaxColumns) return;
        if (cells_.size() <= column_) cells_.resize(column_ + 1, " ");
        cells_[column_] = std::string(character);
        ++column_;
    }
    std::string text() const {
        std::string out;
        for (const std::string& cell : cells_) out += cell;
        return std::string(trimmed_end(out));
    }
    void clear() {
        cells_.clear();
        column_ = 0;
    }

  private:
    std::vector<std::string> cells_;
    std::size_t column_ = 0;
};

// Acts on a CSI sequence (one cut short changes nothing).
void apply_csi(const TerminalControl& csi, ShownLine& line) {
    if (csi.final_byte == 0) return;
    const char final_byte = csi.final_byte;
    const std::string_view params = csi.params;
    if (!params.empty() && (params[0] < '0' || params[0] > '9') && params[0] != ';') return;  // private
    std::size_t n = 0;
    bool given = false;
    for (char c : params) {
        if (c == ';') break;
        if (c < '0' || c > '9') return;
        n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(c - '0'), kMaxColumns);
        given = true;
    }
    const std::size_t count = given && n > 0 ? n : 1;
    switch (final_byte) {
        case 'C':
            line.forward(count);
            break;
        case 'D':
            line.back(count);
            break;
        case 'G':
            line.to_column(count - 1);
            break;
        case 'K':
        case 'J':
            if (n == 0)
                line.erase_to_end();
            else if (n == 1)
                line.erase_to_cursor();
            else
                line.erase_all();
            break;
        case 'X':
            line.erase_chars(count);
            break;
        case 'P':
            line.delete_chars(count);
            break;
        case '@':
            line.insert_blanks(count);
            break;
        default:
            break;
    }
}

// Reads `s` as a terminal shows it, line by line: `done` gets every line a line feed ends; the
// line still open is left in `line`.
void show(std::string_view s, ShownLine& line, const std::function<void(std::string)>& done) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (const auto control = terminal_control_at(s, i)) {
            if (control->csi) apply_csi(*control, line);
            i = control->end;
            continue;
        }
        if (b == '\n') {
            done(line.text());
            line.clear();
            ++i;
            continue;
        }
        if (b == '\r') {
            line.carriage_return();
            ++i;
            continue;
        }
        if (b == 0x08) {
            line.back(1);
            ++i;
            continue;
        }
        if (b == '\t') {
            line.tab();
            ++i;
            continue;
        }
        if (b < 0x20 || b == 0x7F) {
            ++i;
            continue;
        }
        const text::CodePoint cp = text::code_point_at(s, i);
        line.put(s.substr(i, cp.length));
        i += cp.length;
    }
}

// The position just past the last of `mark` in `text`, or 0 when none is there.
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

bool marks_seen(std::string_view text) {
    return text.find(kPasteOn) != std::string_view::npos || text.find(kPasteOff) != std::string_view::npos;
}

// Whether the last bracketed-paste mark of `text` switches it on.
bool paste_mark_on(std::string_view text) {
    return last_of(text, {kPasteOn}) > last_of(text, {kPasteOff});
}

std::string_view first_line_of(std::string_view text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace

std::string shown_last_line(std::string_view ring_text) {
    std::string_view tail =
        ring_text.size() > kLastLineBytes ? ring_text.substr(ring_text.size() - kLastLineBytes) : ring_text;
    if (const auto newline = tail.rfind('\n'); newline != std::string_view::npos)
        tail = tail.substr(newline + 1);
    ShownLine line;
    show(tail, line, [](std::string) {});
    return line.text();
}

std::optional<LearnedPrompt> prompt_after(std::string_view ring_text, std::uint64_t appended,
                                          const TypedCommand& typed) {
    if (appended <= typed.at) return std::nullopt;
    const std::uint64_t fresh = appended - typed.at;
    // The line the command was typed on must still be in the ring.
    if (fresh >= ring_text.size()) return std::nullopt;
    const std::size_t typed_at = ring_text.size() - static_cast<std::size_t>(fresh);
    const std::string_view since = ring_text.substr(typed_at);
    if (on_alternate_screen(ring_text)) return std::nullopt;
    const std::string prompt(trimmed_end(typed.prompt));
    if (prompt.empty()) return std::nullopt;
    // From the start of the line the command was typed on.
    const std::size_t line_start = [&] {
        const std::size_t floor = typed_at > kLastLineBytes ? typed_at - kLastLineBytes : 0;
        for (std::size_t i = typed_at; i > floor; --i)
            if (ring_text[i - 1] == '\n') return i;
        return floor;
    }();
    ShownLine line;
    std::optional<std::string> echo;
    bool output = false;
    show(ring_text.substr(line_start), line, [&](std::string done) {
        if (!echo)
            echo = std::move(done);
        else if (!done.empty())
            output = true;
    });
    if (!echo || !output) return std::nullopt;
    // The echo: the prompt, then the command as typed.
    const std::string_view command = trimmed_end(first_line_of(typed.command));
    if (!echo->starts_with(prompt) || !std::string_view(*echo).ends_with(command)) return std::nullopt;
    if (line.text() != prompt) return std::nullopt;
    // A shell that marks its command line left it to run the command and came back to it.
    const bool marked = marks_seen(ring_text);
    if (marked && (since.find(kPasteOff) == std::string_view::npos || !paste_mark_on(ring_text)))
        return std::nullopt;
    return LearnedPrompt{prompt, marked};
}

bool waits_for_command(std::string_view ring_text, std::uint64_t appended,
                       const std::optional<TypedCommand>& typed,
                       const std::optional<LearnedPrompt>& learned) {
    if (!learned || learned->line.empty()) return false;
    if (on_alternate_screen(ring_text)) return false;
    if (typed) {
        // What came since the agent's last command must have ended its line.
        if (appended <= typed->at) return false;
        const std::uint64_t fresh = appended - typed->at;
        if (fresh < ring_text.size() &&
            ring_text.substr(ring_text.size() - static_cast<std::size_t>(fresh)).find('\n') ==
                std::string_view::npos)
            return false;
    }
    if (marks_seen(ring_text) && !paste_mark_on(ring_text)) return false;
    if (learned->marked && !marks_seen(ring_text)) return false;
    return shown_last_line(ring_text) == learned->line;
}

}  // namespace quorv::mcp
