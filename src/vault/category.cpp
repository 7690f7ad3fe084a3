#include "vault/category.hpp"

#include <array>

namespace quorv::vault {

namespace {
constexpr std::array<std::string_view, 10> kFixed = {"password", "ssh_key", "api_token",  "certificate",
                                                     "note",     "session", "credential", "folder",
                                                     "playbook", "setting"};
constexpr std::string_view kCustomPrefix = "custom:";
}  // namespace

Result<SecretCategory> SecretCategory::parse(std::string_view text) {
    for (std::size_t i = 0; i < kFixed.size(); ++i)
        if (text == kFixed[i]) return SecretCategory(static_cast<Kind>(i));
    if (text.substr(0, kCustomPrefix.size()) == kCustomPrefix)
        return custom(std::string(text.substr(kCustomPrefix.size())));
    return make_error("Unknown category: " + std::string(text));
}

std::string SecretCategory::text() const {
    if (kind_ == Kind::custom) return std::string(kCustomPrefix) + custom_;
    return std::string(kFixed[static_cast<std::size_t>(kind_)]);
}

}  // namespace quorv::vault
