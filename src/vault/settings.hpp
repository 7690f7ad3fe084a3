// The application settings record, stored as the one record "app_settings" (category "setting")
// of the internal vault __settings__: the cloud database configuration, the personal sync
// database, the sync switch, the colour theme, and any further keys, kept as read.
#pragma once

#include <boost/json/value.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/traits.hpp"

namespace quorv::vault {

struct AppSettings {
    std::optional<std::string> tursoOrg;
    std::optional<std::string> tursoApiToken;
    std::optional<std::string> tursoGroup;
    std::optional<std::string> personalDbUrl;
    std::optional<std::string> personalDbToken;
    bool syncEnabled = false;
    std::optional<std::string> theme;
    std::map<std::string, boost::json::value> extra;
    bool operator==(const AppSettings&) const = default;
};
BOOST_DESCRIBE_STRUCT(AppSettings, (),
                      (tursoOrg, tursoApiToken, tursoGroup, personalDbUrl, personalDbToken, syncEnabled,
                       theme, extra))

// Compact: the seven keys in order (null for an absent text), then the further keys.
std::string app_settings_json(const AppSettings& settings);
// A JSON object only; the error is the reader's reason with " at line {} column {}".
Result<AppSettings> parse_app_settings(std::string_view text);

}  // namespace quorv::vault

template <>
struct quorv::records::record_traits<quorv::vault::AppSettings> {
    static constexpr std::string_view name = "AppSettings";
    static constexpr std::string_view extra = "extra";
};
