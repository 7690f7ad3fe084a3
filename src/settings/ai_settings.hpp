// The AI assistant's three settings as the front end exchanges them. The record is never stored
// whole: each member is the single setting of its key (see kAiSettingKeys). The vault store's
// "app_settings" record (cloud sync, theme, the page's own keys) is a different record, named
// `vault::AppSettings`.
#pragma once

#include <boost/describe/class.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "records/traits.hpp"

namespace quorv::settings {

// Each member is a string or absent (null or missing when read; written as null). Other members
// are ignored on reading.
struct AiSettings {
    std::optional<std::string> openrouterApiKey;
    std::optional<std::string> openrouterUrl;
    std::optional<std::string> defaultAiModel;

    bool operator==(const AiSettings&) const = default;
};
BOOST_DESCRIBE_STRUCT(AiSettings, (), (openrouterApiKey, openrouterUrl, defaultAiModel))

// The settings as the page reads them: the key itself stays in the back end (the chat commands
// read it there), so `openrouterApiKey` is always null and `hasOpenrouterApiKey` tells whether one
// is stored.
struct AiSettingsView {
    std::optional<std::string> openrouterApiKey;
    std::optional<std::string> openrouterUrl;
    std::optional<std::string> defaultAiModel;
    bool hasOpenrouterApiKey = false;
};
BOOST_DESCRIBE_STRUCT(AiSettingsView, (),
                      (openrouterApiKey, openrouterUrl, defaultAiModel, hasOpenrouterApiKey))

// The setting keys of the members, in member order.
inline constexpr std::array<std::string_view, 3> kAiSettingKeys = {"openrouter_api_key", "openrouter_url",
                                                                   "default_ai_model"};

}  // namespace quorv::settings

template <>
struct quorv::records::record_traits<quorv::settings::AiSettings> {
    static constexpr std::string_view name = "AiSettings";
};

template <>
struct quorv::records::record_traits<quorv::settings::AiSettingsView> {
    static constexpr std::string_view name = "AiSettingsView";
};
