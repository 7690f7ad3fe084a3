/*
 * Builds the frame as three rows, each closed by a colour reset so that its style does not run on
 * into the terminal output that follows.
 */
#include "mcp/banner.hpp"

#include "mcp/plain_text.hpp"

namespace quorv::mcp {

std::string input_banner(std::string_view agent_label, std::string_view text) {
    std::string out;
    // Only a size hint: longer escaped text makes the string grow.
    out.reserve(text.size() + agent_label.size() + 96);
    out += "\r\n";
    out += "\x1b[2m\x1b[38;5;180m";
    out += "\u250c\u2500 AI \u00b7 ";
    out += escaped_for_display(agent_label);
    out += " \u2500\u2500\u2500\u2500\u2500";
    out += "\x1b[0m\r\n";
    out += "\x1b[2m\u2502\x1b[0m \x1b[38;5;180m";
    out += escaped_for_display(text);
    out += "\x1b[0m\r\n";
    out += "\x1b[2m\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\x1b[0m\r\n";
    return out;
}

}  // namespace quorv::mcp
