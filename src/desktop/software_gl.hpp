// Whether the web view's GL can only be a software rasteriser: no GPU render node this user may
// open (a virtual display, a machine without a GPU driver), or Mesa told to draw in software.
// The page hears it (window.__quorvHost.softwareGl) and keeps its terminals on the DOM renderer,
// since WebKitGTK hides the GL renderer's real name from pages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorv::desktop {

// `dri` is the device folder (/dev/dri); `always_software` is LIBGL_ALWAYS_SOFTWARE ("" when unset).
bool gl_is_software(const std::filesystem::path& dri, std::string_view always_software);

// The user script that tells the page, run before the page's own scripts.
std::string host_facts_script(bool software_gl);

}  // namespace quorv::desktop
