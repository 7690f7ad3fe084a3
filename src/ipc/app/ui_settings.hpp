// The page's preferences (theme, language, DevOps switches, ...), kept by the back end in one
// file of the data folder, so the window and a browser page of the same home share them. They
// are not secret and are needed before the vault opens (the lock screen is drawn in the theme);
// what is secret lives in the vault. The text is the page's own record, checked to be a JSON
// object of bounded size; `savedAt` (milliseconds) says which copy is newer.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace quorv::ipc::app_cmd {

inline constexpr std::size_t kUiSettingsLimit = 512 * 1024;

struct UiSettings {
    std::string text;
    double savedAt = 0;
};
BOOST_DESCRIBE_STRUCT(UiSettings, (), (text, savedAt))

// The stored copy, or nothing when none was saved yet. A damaged or oversized file reads as
// nothing (the page then keeps its own copy and the next save replaces it).
std::optional<UiSettings> read_ui_settings(const std::filesystem::path& file);
// Replaces the stored copy. Refused with a sentence when the text is not a JSON object or is
// larger than kUiSettingsLimit.
Status write_ui_settings(const std::filesystem::path& file, const UiSettings& settings);

Result<std::optional<UiSettings>> ui_settings_get();
Status ui_settings_set(UiSettings& args);

}  // namespace quorv::ipc::app_cmd
