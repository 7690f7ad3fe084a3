// The line-ending conversion of the file views (container, pod and plug-in files shown in a terminal).
#pragma once

#include <string>
#include <string_view>

namespace quorv::text {

// A carriage return before every line feed; carriage returns already there are kept, so "\r\n"
// becomes "\r\r\n".
std::string to_crlf(std::string_view text);

}  // namespace quorv::text
