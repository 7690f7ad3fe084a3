// Colour theme documents: the checks a document must pass and the rule for theme ids.
#pragma once

#include <boost/json/fwd.hpp>

#include <array>
#include <cstddef>
#include <string_view>

#include "core/result.hpp"

namespace quorv::theme {

// A theme document may be this long at most, downloaded or installed.
inline constexpr std::size_t kMaxThemeBytes = 262144;

// The interface colours (members of `colors`), in the order they are checked.
inline constexpr std::array<std::string_view, 16> kInterfaceColours = {
    "bg-primary",    "bg-secondary",   "bg-elevated",    "border",        "text-primary", "text-secondary",
    "text-tertiary", "accent",         "accent-hover",   "success",       "warning",      "danger",
    "surface-hover", "surface-active", "surface-sunken", "surface-strong"};

// The terminal palette (members of `terminal`), in the order they are checked.
inline constexpr std::array<std::string_view, 22> kTerminalColours = {"background",
                                                                      "foreground",
                                                                      "cursor",
                                                                      "cursorAccent",
                                                                      "selectionBackground",
                                                                      "selectionForeground",
                                                                      "black",
                                                                      "red",
                                                                      "green",
                                                                      "yellow",
                                                                      "blue",
                                                                      "magenta",
                                                                      "cyan",
                                                                      "white",
                                                                      "brightBlack",
                                                                      "brightRed",
                                                                      "brightGreen",
                                                                      "brightYellow",
                                                                      "brightBlue",
                                                                      "brightMagenta",
                                                                      "brightCyan",
                                                                      "brightWhite"};

// Checks a theme document; the first rule it breaks gives the error's sentence.
Status validate_theme(const boost::json::value& theme);

// A theme id names a file: ASCII letters, digits, '-' and '_' only, and not empty.
bool is_valid_theme_id(std::string_view id) noexcept;

// "Invalid theme id '<id>'".
Error invalid_theme_id(std::string_view id);

}  // namespace quorv::theme
