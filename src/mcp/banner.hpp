// The banner a terminal shows above an agent's input: a faint framed block naming the agent and
// the exact text it types, in colour 180 of the 256-colour palette. A line break, a control, a
// bidirectional or a zero-width character shows as the approval prompt's escape, in reverse video,
// so that the scrollback reads as what ran.
#pragma once

#include <string>
#include <string_view>

namespace quorv::mcp {

std::string input_banner(std::string_view agent_label, std::string_view text);

}  // namespace quorv::mcp
