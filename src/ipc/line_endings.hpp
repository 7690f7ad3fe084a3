// The line-ending conversion of file views.
#pragma once

#include <string>
#include <string_view>

namespace quorv::ipc {

// A carriage return before every line feed; carriage returns already there are kept, so "\r\n"
// becomes "\r\r\n".
std::string to_crlf(std::string_view text);

}  // namespace quorv::ipc
