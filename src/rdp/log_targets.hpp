// The log targets of the RDP client's files: the session and its channels, the clipboard, its
// channel, and the shared folder drive.
#pragma once

#include <string_view>

namespace quorv::rdp {

inline constexpr std::string_view kRdpLog = "quorv_lib::rdp";
inline constexpr std::string_view kClipboardLog = "quorv_lib::rdp::clipboard";
inline constexpr std::string_view kCliprdrLog = "quorv_lib::rdp::cliprdr";
inline constexpr std::string_view kDriveLog = "quorv_lib::rdp::drive";

}  // namespace quorv::rdp
