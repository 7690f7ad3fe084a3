// The tray icon image, a 32 x 32 RGBA PNG compiled into the executable.
#pragma once

#include <cstdint>
#include <span>

namespace quorv::desktop {

std::span<const std::uint8_t> tray_icon_png();

}  // namespace quorv::desktop
