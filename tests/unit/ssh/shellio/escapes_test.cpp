// Typed bytes through the escape state machine: what reaches the server and which actions arise,
// over one input or several (the state carries over).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh/shellio/escapes.hpp"

namespace quorv::ssh::shellio {
namespace {

// Actions written compactly: P[text] T B R L C[text].
std::string render(const std::vector<EscapeAction>& actions) {
    // An action holds one alternative, so at most one line below adds text for it. A new kind of
    // action needs a line here, or it vanishes from the rendered text and the comparisons cannot
    // see it.
    std::string out;
    for (const auto& a : actions) {
        if (const auto* p = std::get_if<escape::Print>(&a)) out += "P[" + p->text + "]";
        if (std::holds_alternative<escape::Terminate>(a)) out += "T";
        if (std::holds_alternative<escape::SendBreak>(a)) out += "B";
        if (std::holds_alternative<escape::Rekey>(a)) out += "R";
        if (std::holds_alternative<escape::ListConnections>(a)) out += "L";
        if (const auto* c = std::get_if<escape::RunCommand>(&a)) out += "C[" + c->text + "]";
    }
    return out;
}

// Bytes and actions are collected apart, so a case shows the order within each but not how the two
// interleave.
struct Fed {
    std::string sent;
    std::string actions;
};

// Feeds the inputs one by one; the sent bytes and the actions of all of them, in order.
Fed feed(EscapeState& state, const std::vector<std::string>& inputs) {
    Fed run;
    for (const auto& input : inputs) {
        // `state` is changed in place, which is how an escape character at the end of one input,
        // or a half-typed command line, reaches the next.
        auto result = process_escapes(state, input);
        // Added even when the input terminates, so `sent` shows what the state machine returned,
        // not what a caller would pass on.
        run.sent += result.to_send;
        run.actions += render(result.actions);
    }
    return run;
}

const std::string kHelp = escape_help_text('~');

TEST(Escapes, SequencesAtALineStart) {
    struct Case {
        const char* what;
        std::vector<std::string> inputs;
        std::string sent;
        std::string actions;
    };
    // In "~~~." the first tilde waits, the second sends one tilde and ends the line start, so the
    // third tilde and the dot are plain bytes: "~~." is sent and nothing happens. An action such
    // as ~R leaves the line start in place, so another sequence can follow directly.
    const std::vector<Case> cases = {
        {"tilde dot at the start", {"~."}, "", "P[~.\r\n]T"},
        {"tilde dot after Enter, rest dropped", {"\r~.more"}, "\r", "P[~.\r\n]T"},
        {"not at a line start", {"a~."}, "a~.", ""},
        {"tilde twice sends one", {"~~x"}, "~x", ""},
        {"tilde twice then tilde dot needs a new line", {"~~~."}, "~~.", ""},
        {"tilde then another key sends both", {"~x"}, "~x", ""},
        {"tilde then CR sends both and stays at a line start", {"~\r~."}, "~\r", "P[~.\r\n]T"},
        {"help then terminate in one input", {"~?~."}, "", "P[" + kHelp + "]P[~.\r\n]T"},
        {"break", {"~B"}, "", "P[~B\r\n]B"},
        {"rekey shows nothing", {"~R"}, "", "R"},
        {"list", {"~#"}, "", "P[~#\r\n]L"},
        {"ampersand", {"~&"}, "", "P[~& is not available in Quorv\r\n]"},
        {"V", {"~V"}, "", "P[~V is not available in Quorv\r\n]"},
        {"v", {"~v"}, "", "P[~v is not available in Quorv\r\n]"},
        {"Ctrl-Z", {"~\x1a"}, "", "P[~^Z is not available in Quorv\r\n]"},
        {"sequences keep the line start", {"~R~B~."}, "", "RP[~B\r\n]BP[~.\r\n]T"},
        {"escape pending across inputs", {"~", "."}, "", "P[~.\r\n]T"},
        {"pending ends after one byte", {"~", "x", "~."}, "~x~.", ""},
        {"C without the command line", {"~C"}, "", "P[commandline disabled\r\n]"},
        {"LF counts as a line end", {"ls\n~."}, "ls\n", "P[~.\r\n]T"},
    };
    for (const auto& c : cases) {
        // A fresh state counts as being at a line start, so "~." works as the very first input.
        // False turns the command line off, which gives ~C its "disabled" answer.
        auto state = EscapeState::start('~', false);
        const Fed run = feed(state, c.inputs);
        EXPECT_EQ(run.sent, c.sent) << c.what;
        EXPECT_EQ(run.actions, c.actions) << c.what;
    }
}

TEST(Escapes, TerminateDropsTheInputsBytes) {
    // The loop sends nothing of an input that terminates: "ls\r" stays unsent.
    auto state = EscapeState::start('~', false);
    const auto result = process_escapes(state, "ls\r~.");
    EXPECT_TRUE(result.terminates());
    // The bytes before the sequence are still returned; dropping them is the caller's part, so it
    // has to ask terminates() before it sends.
    EXPECT_EQ(result.to_send, "ls\r");
    EXPECT_EQ(render(result.actions), "P[~.\r\n]T");

    auto other = EscapeState::start('~', false);
    EXPECT_FALSE(process_escapes(other, "ls\r").terminates());
}

// While the command line is open, typed bytes are echoed and collected instead of sent. CR or LF
// closes it and runs the text without the line end; ESC or Ctrl-C closes it with a line end on the
// screen and no command.
TEST(Escapes, CommandLineEditing) {
    struct Case {
        const char* what;
        std::vector<std::string> inputs;
        std::string sent;
        std::string actions;
    };
    // In "~Cab\x08\r" the backspace takes "b" out of the buffer and prints "\b \b" to wipe it from
    // the screen, so "a" is run. With an empty buffer it prints nothing, since that would wipe the
    // prompt; Enter then still runs an empty command.
    const std::vector<Case> cases = {
        {"help command", {"~C-h\r"}, "", "P[\r\nssh> ]P[-]P[h]P[\r\n]C[-h]"},
        {"typed over several inputs", {"~C", "fo", "o\n"}, "", "P[\r\nssh> ]P[f]P[o]P[o]P[\r\n]C[foo]"},
        {"backspace removes one", {"~Cab\x08\r"}, "", "P[\r\nssh> ]P[a]P[b]P[\b \b]P[\r\n]C[a]"},
        {"DEL removes one", {"~Cab\x7f\r"}, "", "P[\r\nssh> ]P[a]P[b]P[\b \b]P[\r\n]C[a]"},
        {"backspace on an empty line does nothing", {"~C\x08\r"}, "", "P[\r\nssh> ]P[\r\n]C[]"},
        {"ESC cancels", {"~Cab\x1b"}, "", "P[\r\nssh> ]P[a]P[b]P[\r\n]"},
        {"Ctrl-C cancels", {"~Cab\x03"}, "", "P[\r\nssh> ]P[a]P[b]P[\r\n]"},
        {"no escapes inside the line", {"~C~.\r"}, "", "P[\r\nssh> ]P[~]P[.]P[\r\n]C[~.]"},
        {"after the line bytes go to the server", {"~Cx\rls\r"}, "ls\r", "P[\r\nssh> ]P[x]P[\r\n]C[x]"},
        {"after the line a sequence works at once", {"~C\x1b~."}, "", "P[\r\nssh> ]P[\r\n]P[~.\r\n]T"},
        {"a byte above 0x7F echoes as its character", {"~C\xe9"}, "", "P[\r\nssh> ]P[\xc3\xa9]"},
        {"control characters are kept", {"~C\x01\r"}, "", "P[\r\nssh> ]P[\x01]P[\r\n]C[\x01]"},
    };
    for (const auto& c : cases) {
        auto state = EscapeState::start('~', true);
        const Fed run = feed(state, c.inputs);
        EXPECT_EQ(run.sent, c.sent) << c.what;
        EXPECT_EQ(run.actions, c.actions) << c.what;
    }
}

// The buffer keeps raw bytes and decodes them when the line is run. Here 0xFF is invalid and 0xC3
// lacks its second byte, so each becomes one replacement character.
TEST(Escapes, InvalidUtf8InTheCommandLineIsReplacedWhenRun) {
    auto state = EscapeState::start('~', true);
    const Fed run = feed(state, {"~C-L\xff", "\xc3\r"});
    EXPECT_NE(run.actions.find("C[-L\xef\xbf\xbd\xef\xbf\xbd]"), std::string::npos) << run.actions;
    // A valid two-byte character typed byte by byte comes out whole.
    auto again = EscapeState::start('~', true);
    // The character's two bytes come in separate inputs, so decoding each input on its own would
    // break it.
    const Fed whole = feed(again, {"~C\xc3", "\xa9\n"});
    EXPECT_NE(whole.actions.find("C[\xc3\xa9]"), std::string::npos) << whole.actions;
}

TEST(Escapes, OtherEscapeCharacters) {
    // A configured escape character shows itself in the texts.
    auto caret = EscapeState::start('^', false);
    EXPECT_EQ(feed(caret, {"^."}).actions, "P[^.\r\n]T");
    // With another escape character set, the tilde is an ordinary byte even at a line start.
    EXPECT_EQ(feed(caret, {"~."}).sent, "~.");
    const std::string help = escape_help_text('^');
    EXPECT_NE(help.find("\r\n ^.   - terminate"), std::string::npos);
    EXPECT_NE(help.find("\r\n ^^   - send the escape"), std::string::npos);

    // A key's meaning wins over the escape character itself.
    auto dot = EscapeState::start('.', false);
    // The first dot waits, and the second is matched as the terminate key before the rule for
    // typing the escape character twice, so doubling does not send a dot here.
    EXPECT_EQ(feed(dot, {".."}).actions, "P[..\r\n]T");

    // A byte above 0x7F as escape character is sent raw and shown as its character.
    auto high = EscapeState::start(0xA7, false);
    // "x" is no key, so 0xA7 and "x" both go out as typed; the CR then opens a new line, where
    // 0xA7 and "#" list the connections. The server gets the single byte 0xA7, while the screen
    // text has its UTF-8 form, C2 A7.
    const Fed run = feed(high, {"\xa7x", "\r\xa7#"});
    EXPECT_EQ(run.sent, "\xa7x\r");
    EXPECT_EQ(run.actions, "P[\xc2\xa7#\r\n]L");
}

// Each missing condition alone is enough to get no state: no options, no pty, or no escape
// character.
TEST(Escapes, StateOnlyWithOptionsPtyAndEscapeCharacter) {
    sshconf::SessionChannelOptions options;
    EXPECT_FALSE(escape_state_for(nullptr, true));
    EXPECT_FALSE(escape_state_for(&options, false));
    options.escape_char.reset();  // EscapeChar none
    EXPECT_FALSE(escape_state_for(&options, true));
    options.escape_char = '%';
    options.enable_escape_commandline = true;
    const auto state = escape_state_for(&options, true);
    // ASSERT, because the checks below dereference the optional.
    ASSERT_TRUE(state);
    EXPECT_EQ(state->escape_char, '%');
    EXPECT_TRUE(state->command_line_enabled);
    // Besides the two values taken from the options, the state starts at a line start with nothing
    // pending and no command line open.
    EXPECT_TRUE(state->at_line_start);
    EXPECT_FALSE(state->escape_pending);
    EXPECT_FALSE(state->command_line);
}

// The text depends on the escape character alone, so it lists ~C even when the command line is
// disabled. The sequences answered as not available, such as ~V and ~&, are left out.
TEST(Escapes, HelpTextExactly) {
    EXPECT_EQ(kHelp,
              "Supported escape sequences:\r\n"
              " ~.   - terminate connection (and any multiplexed sessions)\r\n"
              " ~B   - send a BREAK to the remote system\r\n"
              " ~C   - open a command line\r\n"
              " ~R   - request rekey\r\n"
              " ~#   - list forwarded connections\r\n"
              " ~?   - this message\r\n"
              " ~~   - send the escape character by typing it twice\r\n"
              "(Note that escapes are only recognized immediately after newline.)\r\n");
}

}  // namespace
}  // namespace quorv::ssh::shellio
