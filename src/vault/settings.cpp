#include "vault/settings.hpp"

#include "records/records.hpp"

namespace quorv::vault {

std::string app_settings_json(const AppSettings& settings) {
    return records::to_json(settings);
}

Result<AppSettings> parse_app_settings(std::string_view text) {
    // The record has no array form: a sequence is refused like any other non-object value.
    records::TextSource s(text);
    if (s.peek() == records::Kind::array) {
        records::fail_invalid_type(s, "struct AppSettings");
        return records::detail::text_error(s, true);
    }
    return records::from_json<AppSettings>(text);
}

}  // namespace quorv::vault
