#include "vault/turso_api/messages.hpp"

#include <algorithm>

#include "net/document_fetch.hpp"
#include "vault/errors.hpp"

namespace quorv::vault::turso_api {

GroupChoice pick_group(const std::vector<std::string>& names, std::string_view wanted) {
    if (std::find(names.begin(), names.end(), wanted) != names.end()) return {std::string(wanted), false};
    if (wanted == "default" && !names.empty()) return {names.front(), false};
    return {std::string(wanted), true};
}

std::string status_text(long status) {
    return net::status_text(status);
}

std::string turso_error_message(long status, std::string_view whole_body, std::string_view org) {
    const std::string code = status_text(status);
    const std::string body = vault::errors::server_text(whole_body);
    if (status == 401 || status == 403)
        return "Turso refused the API token (" + code +
               "). It must be a Platform API token (turso auth api-tokens mint, or Settings, API Tokens in "
               "the dashboard), not a database token. " +
               std::string(body);
    if (status == 404)
        return "Turso does not know the organization \"" + std::string(org) + "\" (" + code +
               "). Use the organization's slug as `turso org list` shows it, not its display name. " +
               std::string(body);
    return "Turso API error (" + code + "): " + std::string(body);
}

std::string path_segment(std::string_view text) {
    const bool only_dots = !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '~' ||
                           (byte == '.' && !only_dots);
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

}  // namespace quorv::vault::turso_api
