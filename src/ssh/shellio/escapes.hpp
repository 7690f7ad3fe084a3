// The OpenSSH-style escape sequences of an interactive terminal: at the start of a line the escape
// character (the tilde unless configured otherwise) and one key act locally instead of going to the
// server; ~C opens a small command line that is edited here and run by the command interpreter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssh/sshconf/channel_options.hpp"

namespace quorv::ssh::shellio {

// One per session, owned by the shell loop; made only with a PTY and an escape character.
struct EscapeState {
    std::optional<std::string> command_line;  // open while present: the bytes typed into it
    bool command_line_enabled = false;        // EnableEscapeCommandline
    bool at_line_start = true;                // the previous byte was CR or LF, or nothing was typed yet
    bool escape_pending = false;              // the previous byte was the escape character at a line start
    std::uint8_t escape_char = '~';

    static EscapeState start(std::uint8_t escape_char, bool command_line_enabled) {
        EscapeState state;
        state.escape_char = escape_char;
        state.command_line_enabled = command_line_enabled;
        return state;
    }
};

// The session's escape state: only with channel options, a PTY and an escape character (EscapeChar
// "none" gives none); without one typed bytes pass unchanged.
std::optional<EscapeState> escape_state_for(const sshconf::SessionChannelOptions* options, bool pty);

// What the loop carries out, in the order the actions arose.
namespace escape {
struct Print {  // show the text in the terminal
    std::string text;
    bool operator==(const Print&) const = default;
};
struct Terminate {  // close the session; the bytes of this input are not sent
    bool operator==(const Terminate&) const = default;
};
struct SendBreak {  // "break" request of 1000 ms
    bool operator==(const SendBreak&) const = default;
};
struct Rekey {  // start a new key exchange
    bool operator==(const Rekey&) const = default;
};
struct ListConnections {  // show list_connections_text of the session
    bool operator==(const ListConnections&) const = default;
};
struct RunCommand {  // run the command line (run_command_line) and show its answer
    std::string text;
    bool operator==(const RunCommand&) const = default;
};
}  // namespace escape

using EscapeAction = std::variant<escape::Print, escape::Terminate, escape::SendBreak, escape::Rekey,
                                  escape::ListConnections, escape::RunCommand>;

struct EscapeResult {
    std::string to_send;  // the bytes for the server (not sent when `terminates()`)
    std::vector<EscapeAction> actions;

    bool terminates() const;
};

// Scans one input of typed bytes. After a terminate action the rest of the input is dropped.
EscapeResult process_escapes(EscapeState& state, std::string_view bytes);

// The text shown for E followed by "?", with E the escape character.
std::string escape_help_text(std::uint8_t escape_char);

}  // namespace quorv::ssh::shellio
