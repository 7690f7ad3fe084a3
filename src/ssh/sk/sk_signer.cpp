// A security-key signature for the login: the touch notice, the PIN loop and the encoding.
#include "ssh/sk/sk_signer.hpp"

#include <fmt/format.h>

#include "core/wipe.hpp"

namespace quorv::ssh::sk {

namespace {

SkSignOutcome sign_once(const SkKey& key, std::span<const std::uint8_t> data, const SkSignSettings& settings,
                        const std::optional<std::string>& pin) {
    std::optional<std::string_view> pin_view;
    if (pin) pin_view = *pin;
    if (settings.provider.kind == SkProviderChoice::Kind::library) {
        return sk_sign_with_provider(settings.provider.path,
                                     key.ed25519() ? kSkAlgorithmEd25519 : kSkAlgorithmEcdsaP256, data,
                                     key.application, key.key_handle, key.flags, pin_view);
    }
    if (!settings.device) return SkSignOutcome::failed("security keys are not available on this system");
    return sk_sign_with_device(*settings.device, key, data, pin_view);
}

}  // namespace

Result<Bytes> sign_with_security_key(const SkKey& key, std::span<const std::uint8_t> data,
                                     const SkSignSettings& settings) {
    if (settings.provider.kind == SkProviderChoice::Kind::disabled)
        return make_error("authenticator-hosted key, but no SecurityKeyProvider");
    if (key.algorithm != kSkEcdsaAlgorithm && key.algorithm != kSkEd25519Algorithm)
        return make_error("not a security key");
    if (key.application.empty()) return make_error("security key without an application");
    const std::string fingerprint = key.fingerprint();

    std::optional<std::string> pin;
    struct WipePin {
        std::optional<std::string>& pin;
        ~WipePin() {
            if (pin) wipe(*pin);
        }
    } wipe_pin{pin};

    while (true) {
        const bool notice = (key.flags & 0x01) != 0 && !settings.batch_mode && settings.prompts.show_notice;
        if (notice)
            settings.prompts.show_notice(
                fmt::format("Confirm user presence for key {} {}", key.algorithm, fingerprint));
        SkSignOutcome outcome = sign_once(key, data, settings, pin);
        if (outcome.signature) {
            if (notice && settings.prompts.end_notice)
                settings.prompts.end_notice(std::string("User presence confirmed"));
            return encode_sk_signature(key.algorithm, key.ed25519(), *outcome.signature);
        }
        if (notice && settings.prompts.end_notice) settings.prompts.end_notice(std::nullopt);
        if (!outcome.pin_required) return make_error(std::move(outcome.error));
        if (pin || settings.batch_mode) return make_error("the security key needs its PIN");
        std::optional<std::vector<std::string>> answers;
        if (settings.prompts.ask_pin)
            answers = settings.prompts.ask_pin(
                fmt::format("Enter PIN for {} key {}:", key.algorithm, settings.description));
        if (!answers || answers->empty()) {
            if (answers)
                for (auto& a : *answers) wipe(a);
            return make_error("cancelled");
        }
        pin = std::move(answers->front());
        for (auto& a : *answers) wipe(a);
    }
}

SkSigner::SkSigner(SkKey key, SkSignSettings settings)
    : key_(std::move(key)), settings_(std::move(settings)) {}

SkSigner::SkSigner(SkKey key, SkSignSettings settings, Bytes certificate)
    : key_(std::move(key)), settings_(std::move(settings)), certificate_(std::move(certificate)) {}

Bytes SkSigner::key_blob() const {
    return certificate_.empty() ? key_.public_blob() : certificate_;
}

std::string SkSigner::comment() const {
    return settings_.description;
}

Result<Bytes> SkSigner::sign(std::span<const std::uint8_t> data, std::uint32_t /*flags*/) {
    return sign_with_security_key(key_, data, settings_);
}

}  // namespace quorv::ssh::sk
