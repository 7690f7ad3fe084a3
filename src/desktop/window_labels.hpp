// The labels of the desktop shell's windows.
#pragma once

#include <string_view>

namespace quorv::desktop {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kEditorWindow = "editor-window";

}  // namespace quorv::desktop
