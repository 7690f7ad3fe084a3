// The small picture shown under the pointer while remote files are dragged out of the window. The
// page needs it as a local file: it is kept as "drag-preview.png" in the application's cache
// folder, written once when missing and never rewritten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.hpp"
#include "dragout/staging.hpp"

namespace quorv::dragout {

// The 32 x 32 RGBA PNG the executable carries.
std::span<const std::uint8_t> drag_preview_png();

// $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache, joined with "com.quorv.app".
// Fails when neither is known.
Result<std::filesystem::path> app_cache_dir(const EnvLookup& env = process_env());

// Makes the cache folder, writes the picture into it unless a "drag-preview.png" is already
// there (whatever it holds), and gives the file's path. Failures: "No cache directory: ..." or
// the system's text.
Result<std::filesystem::path> drag_preview_icon_file(const EnvLookup& env = process_env());

}  // namespace quorv::dragout
