#include "ssh/shellio/escapes.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace quorv::ssh::shellio {

namespace {

constexpr char kCtrlC = 0x03;
constexpr char kBackspace = 0x08;
constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;
constexpr char kDel = 0x7F;

bool is_line_end(char b) {
    return b == '\r' || b == '\n';
}

// A byte shown as the character whose number is the byte (0x80..0xFF as two UTF-8 bytes).
std::string as_char(std::uint8_t b) {
    std::string out;
    text::append_utf8(out, static_cast<char32_t>(b));
    return out;
}

void print(EscapeResult& result, std::string text) {
    result.actions.emplace_back(escape::Print{std::move(text)});
}

// One byte typed into the open command line.
void edit_command_line(EscapeState& state, EscapeResult& result, char b) {
    auto& line = *state.command_line;
    switch (b) {
        case kCtrlC:
        case kEsc:
            state.command_line.reset();
            print(result, "\r\n");
            state.at_line_start = true;
            return;
        case kBackspace:
        case kDel:
            if (!line.empty()) {
                line.pop_back();
                print(result, "\b \b");
            }
            return;
        case '\r':
        case '\n': {
            std::string text = text::decode_utf8_lossy(line);
            state.command_line.reset();
            print(result, "\r\n");
            result.actions.emplace_back(escape::RunCommand{std::move(text)});
            state.at_line_start = true;
            return;
        }
        default:
            line.push_back(b);
            print(result, as_char(static_cast<std::uint8_t>(b)));
    }
}

// The key after the escape character. False when the rest of the input must be dropped.
bool escape_key(EscapeState& state, EscapeResult& result, char b) {
    const std::string e = as_char(state.escape_char);
    switch (b) {
        case '.':
            print(result, e + ".\r\n");
            result.actions.emplace_back(escape::Terminate{});
            return false;
        case 'B':
            print(result, e + "B\r\n");
            result.actions.emplace_back(escape::SendBreak{});
            return true;
        case 'C':
            if (state.command_line_enabled) {
                print(result, "\r\nssh> ");
                state.command_line.emplace();
            } else {
                print(result, "commandline disabled\r\n");
            }
            return true;
        case 'R':
            result.actions.emplace_back(escape::Rekey{});
            return true;
        case '#':
            print(result, e + "#\r\n");
            result.actions.emplace_back(escape::ListConnections{});
            return true;
        case '?':
            print(result, escape_help_text(state.escape_char));
            return true;
        case kCtrlZ:
            print(result, e + "^Z is not available in Quorv\r\n");
            return true;
        case '&':
        case 'V':
        case 'v':
            print(result, e + b + " is not available in Quorv\r\n");
            return true;
        default:
            result.to_send.push_back(static_cast<char>(state.escape_char));
            if (static_cast<std::uint8_t>(b) != state.escape_char) result.to_send.push_back(b);
            state.at_line_start = is_line_end(b);
            return true;
    }
}

}  // namespace

std::optional<EscapeState> escape_state_for(const sshconf::SessionChannelOptions* options, bool pty) {
    if (!options || !pty || !options->escape_char) return std::nullopt;
    return EscapeState::start(*options->escape_char, options->enable_escape_commandline);
}

bool EscapeResult::terminates() const {
    return std::ranges::any_of(
        actions, [](const EscapeAction& a) { return std::holds_alternative<escape::Terminate>(a); });
}

EscapeResult process_escapes(EscapeState& state, std::string_view bytes) {
    EscapeResult result;
    for (const char b : bytes) {
        if (state.command_line) {
            edit_command_line(state, result, b);
        } else if (state.escape_pending) {
            state.escape_pending = false;
            if (!escape_key(state, result, b)) break;
        } else if (state.at_line_start && static_cast<std::uint8_t>(b) == state.escape_char) {
            state.escape_pending = true;
        } else {
            result.to_send.push_back(b);
            state.at_line_start = is_line_end(b);
        }
    }
    return result;
}

std::string escape_help_text(std::uint8_t escape_char) {
    const std::string e = as_char(escape_char);
    return "Supported escape sequences:\r\n " + e +
           ".   - terminate connection (and any multiplexed sessions)\r\n " + e +
           "B   - send a BREAK to the remote system\r\n " + e + "C   - open a command line\r\n " + e +
           "R   - request rekey\r\n " + e + "#   - list forwarded connections\r\n " + e +
           "?   - this message\r\n " + e + e +
           "   - send the escape character by typing it twice\r\n"
           "(Note that escapes are only recognized immediately after newline.)\r\n";
}

}  // namespace quorv::ssh::shellio
