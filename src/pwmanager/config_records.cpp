/*
 * Keeps the settings' numbers within their bounds, names their choices for the log, wipes a save's
 * input, and makes asking the passphrase mode both of a default record and of one that leaves it
 * unset.
 */
#include "pwmanager/config_records.hpp"

#include <algorithm>

#include "core/wipe.hpp"

namespace quorv::pwmanager {

std::uint32_t clamp_timeout_secs(std::uint32_t secs) noexcept {
    return std::clamp(secs, kMinTimeoutSecs, kMaxTimeoutSecs);
}

std::uint32_t cap_remember_secs(std::uint32_t secs) noexcept {
    // There is no lower bound: 0 stays 0, while 30000 becomes 28800.
    return std::min(secs, kMaxRememberSecs);
}

std::string_view variant_name(PassboltCredentials v) noexcept {
    return v == PassboltCredentials::Quorv ? "Quorv" : "CliConfig";
}
std::string_view variant_name(MfaMode v) noexcept {
    return v == MfaMode::None ? "None" : "TotpSecret";
}
std::string_view variant_name(PassphraseMode v) noexcept {
    return v == PassphraseMode::Ask ? "Ask" : "Stored";
}

PasswordManagersConfig default_config() {
    PasswordManagersConfig config;
    config.passbolt.passphrase_mode = PassphraseMode::Ask;
    return config;
}

namespace {
void wipe_optional(std::optional<std::string>& text) noexcept {
    // Must come before the reset, which releases the string's memory without clearing it.
    if (text) wipe(*text);
    text.reset();
}
}  // namespace

void wipe_input(PasswordManagersConfigInput& input) noexcept {
    auto& p = input.passbolt;
    // Not optional, unlike the other texts, so it is wiped directly.
    wipe(p.server_address);
    wipe_optional(p.cli_path);
    wipe_optional(p.private_key);
    wipe_optional(p.private_key_file);
    wipe_optional(p.passphrase);
    wipe_optional(p.totp_secret);
    p.timeout_secs.reset();
    p.passphrase_remember_secs.reset();
    p.clear_private_key = false;
    p.clear_passphrase = false;
    p.clear_totp_secret = false;
}

PassphraseMode PasswordManagerSettings::passphrase_mode() const noexcept {
    return config.passbolt.passphrase_mode.value_or(PassphraseMode::Ask);
}

}  // namespace quorv::pwmanager
