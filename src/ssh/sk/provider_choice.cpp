#include <algorithm>

#include "logging/log.hpp"
#include "ssh/sk/sk_signer.hpp"

namespace quorv::ssh::sk {

namespace {
constexpr std::string_view kLogTarget = "quorv_lib::ssh::sk";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

SkProviderChoice resolve_security_key_provider(std::optional<std::string_view> value,
                                               const std::vector<std::string>& approved,
                                               const sshconf::Environment& env) {
    using Kind = SkProviderChoice::Kind;
    if (!value || value->empty()) return {Kind::built_in, {}};
    std::string expanded(*value);
    if (value->size() > 1 && value->front() == '$') {
        std::string name(value->substr(1));
        if (name.size() > 2 && name.front() == '{' && name.back() == '}')
            name = name.substr(1, name.size() - 2);
        auto found = env.get ? env.get(name) : std::nullopt;
        if (!found || !sshconf::is_valid_utf8(*found)) {
            QLOG_INFO(kLogTarget, "SecurityKeyProvider: {} is not set; disabling", *value);
            return {Kind::disabled, {}};
        }
        expanded = std::move(*found);
    }
    if (equals_ignoring_case(expanded, "none")) return {Kind::disabled, {}};
    if (equals_ignoring_case(expanded, "internal")) return {Kind::built_in, {}};
    if (std::find(approved.begin(), approved.end(), *value) != approved.end())
        return {Kind::library, expanded};
    QLOG_WARN(
        kLogTarget,
        "SecurityKeyProvider {} waits for your approval in the session's SSH options; security keys skipped",
        *value);
    return {Kind::disabled, {}};
}

bool security_key_identity_usable(std::span<const std::uint8_t> public_blob, std::string_view description,
                                  const SkProviderChoice& choice) {
    if (choice.kind != SkProviderChoice::Kind::disabled || !is_security_key_blob(public_blob)) return true;
    QLOG_INFO(kLogTarget, "ignoring authenticator-hosted key {} as no SecurityKeyProvider has been specified",
              description);
    return false;
}

SkProviderChoice provider_choice_of(const std::optional<std::string>& gated) {
    using Kind = SkProviderChoice::Kind;
    if (!gated || *gated == "none") return {Kind::disabled, {}};
    if (*gated == "internal") return {Kind::built_in, {}};
    return {Kind::library, *gated};
}

}  // namespace quorv::ssh::sk
