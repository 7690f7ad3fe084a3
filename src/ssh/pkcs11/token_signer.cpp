// A token key as an identity of the in-process agent: each signature logs in to the token when
// it must (asking for the PIN on the connection's executor), lets the token sign the hash (or the
// data, for Ed25519) and wraps the raw signature as SSH wants it.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <exception>

#include "core/wipe.hpp"
#include "logging/log.hpp"
#include "ssh/pkcs11/pin_entry.hpp"
#include "ssh/pkcs11/wire.hpp"

namespace quorv::ssh::pkcs11 {

RsaHash rsa_hash_from_agent_flags(std::uint32_t flags) {
    if ((flags & kAgentSignRsaSha512) != 0) return RsaHash::sha512;
    if ((flags & kAgentSignRsaSha256) != 0) return RsaHash::sha256;
    return RsaHash::sha1;
}

namespace {

class TokenKeySigner final : public ExternalSigner {
  public:
    TokenKeySigner(TokenKeyEntryPtr entry, PinPrompt prompt, boost::asio::any_io_executor executor)
        : entry_(std::move(entry)), prompt_(std::move(prompt)), executor_(std::move(executor)) {}

    std::vector<std::uint8_t> key_blob() const override { return entry_->public_key.blob; }
    std::string comment() const override { return entry_->comment; }

    Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> data, std::uint32_t flags) override {
        Provider& provider = *entry_->provider;
        const std::size_t index = entry_->token_index;
        TokenState& token = provider.token(index);

        // The login of this signature, kept for an always-authenticate key so that the user is
        // asked once per signature.
        PinEntry logged_in_with;
        const WipeOnExit wipe_pin(logged_in_with.pin);
        bool logged_in_now = false;
        if (token.login_required && !token.logged_in.load()) {
            if (is_logged_in(provider, index)) {
                token.logged_in.store(true);
            } else {
                logged_in_with = ask_pin();
                if (!logged_in_with.ok())
                    return make_error(Errc::cancelled, "login failed: " + logged_in_with.error);
                const auto status = login_with(logged_in_with, kUserNormal);
                if (!status)
                    return make_error(status.error().kind, "login failed: " + status.error().message);
                token.logged_in.store(true);
                logged_in_now = true;
            }
        }

        const SignRequest request = token_sign_request(entry_->kind, data, rsa_hash_from_agent_flags(flags));
        const auto always_authenticate = sign_init(provider, index, entry_->id, entry_->kind);
        if (!always_authenticate) return always_authenticate.error();
        if (*always_authenticate) {
            PinEntry again;
            const WipeOnExit wipe_again(again.pin);
            if (logged_in_now) {
                again.keypad = logged_in_with.keypad;
                again.pin = logged_in_with.pin;
            } else {
                QLOG_INFO(kLogTarget, "PKCS#11: always-auth key");
                again = ask_pin();
            }
            if (!again.ok())
                return make_error(Errc::cancelled, "login failed for always-auth key: " + again.error);
            const auto status = login_with(again, kUserContextSpecific);
            if (!status) {
                return make_error(status.error().kind,
                                  "login failed for always-auth key: " + status.error().message);
            }
        }

        const auto raw = sign_raw(provider, index, request.data, request.capacity);
        if (!raw) return raw.error();
        auto blob = encode_token_signature(entry_->kind, request.algorithm, *raw);
        if (!blob) return blob.error();
        QLOG_INFO(kLogTarget, "PKCS#11: signed with a key from {}", provider.path());
        return std::move(*blob);
    }

  private:
    // Asks on the connection's executor and waits here (the agent's thread).
    PinEntry ask_pin() {
        if (!executor_) return PinEntry{false, {}, "no pin specified"};
        try {
            auto question = obtain_pin(entry_->provider, entry_->token_index, prompt_);
            return boost::asio::co_spawn(executor_, std::move(question), boost::asio::use_future).get();
        } catch (const std::exception& e) {
            return PinEntry{false, {}, std::string("PKCS#11 call failed: ") + e.what()};
        }
    }

    Status login_with(const PinEntry& entry, unsigned long user_type) {
        std::optional<std::string_view> pin;
        if (!entry.keypad) pin = entry.pin;
        return login(*entry_->provider, entry_->token_index, pin, user_type);
    }

    TokenKeyEntryPtr entry_;
    PinPrompt prompt_;
    boost::asio::any_io_executor executor_;
};

}  // namespace

std::unique_ptr<ExternalSigner> make_token_signer(TokenKeyEntryPtr entry, PinPrompt prompt,
                                                  boost::asio::any_io_executor executor) {
    return std::make_unique<TokenKeySigner>(std::move(entry), std::move(prompt), std::move(executor));
}

}  // namespace quorv::ssh::pkcs11
