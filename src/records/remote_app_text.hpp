// The texts of a RemoteApp launch as the protocol's execute request carries them: UTF-8 here,
// UTF-16 on the wire, a program of at most 260 units (and not empty), a working folder of at most
// 260 and an argument text of at most 8000. The sentences are the RemoteApp client's own, so a
// program the session editor accepts also connects.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/result.hpp"

namespace quorv::records {

inline constexpr std::size_t kRemoteAppPathUnits = 260;
inline constexpr std::size_t kRemoteAppArgumentUnits = 8000;

// One text of the launch: `what` names it in the sentence ("the program").
Status check_remote_app_text(std::string_view what, std::string_view text, std::size_t limit, bool required);

// The program, its working folder and its argument text, in that order.
Status check_remote_app_launch(std::string_view program, std::string_view working_dir,
                               std::string_view arguments);

}  // namespace quorv::records
