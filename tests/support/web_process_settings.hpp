// The web processes' settings as the program makes them and as a user may have set them before
// its start: the cases the tests of each way a child is started go through (the program's values
// stay out, the user's own go in).
#pragma once

#include <array>
#include <string_view>

#include "platform/web_heap.hpp"

namespace quorv::testsupport {

struct WebProcessSettingCase {
    std::string_view name;
    std::string_view value;
    bool handed_on;
};

inline constexpr std::array<WebProcessSettingCase, 6> kWebProcessSettingCases{{
    {platform::kWebHeapVariable, platform::kWebHeapBytes, false},
    {platform::kWebHeapVariable, "268435456", true},
    {platform::kWebCollectorSettings[0].name, platform::kWebCollectorSettings[0].value, false},
    {platform::kWebCollectorSettings[0].name, "true", true},
    {platform::kWebRendererVariable, platform::kWebRendererValue, false},
    {platform::kWebRendererVariable, "0", true},
}};

}  // namespace quorv::testsupport
