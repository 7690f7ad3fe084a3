#include "ssh/userauth/identity_signer.hpp"

#include "ssh/sk/sk_signer.hpp"

#include <algorithm>

#include "core/wipe.hpp"
#include "identity/keychain.hpp"
#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "ssh/keys/key_sniff.hpp"
#include "ssh/keys/private_key.hpp"
#include "ssh/sk/sk_signer.hpp"
#include "ssh/userauth/key_algorithm.hpp"
#include "ssh/userauth/key_text.hpp"

namespace quorv::ssh::userauth {

namespace asio = boost::asio;

IdentitySigner::IdentitySigner(const PublicKeyIdentity& identity, SignerContext context)
    : identity_(identity), context_(std::move(context)) {}

IdentitySigner::~IdentitySigner() {
    if (plain_text_) wipe(*plain_text_);
}

void IdentitySigner::keep_text_for_agent(const std::string& text, std::string_view passphrase,
                                         const sshconf::AuthOptions& settings) {
    // Only what AddKeysToAgent may need: the library cannot export some keys it decrypted (an
    // RSA key of the OpenSSH format), and the agent then gets the key from this text.
    if (settings.add_keys_to_agent == sshconf::AddKeysToAgent::no) return;
    if (text.find("-----BEGIN OPENSSH PRIVATE KEY-----") == std::string::npos) return;
    auto plain = sk::unencrypted_openssh_key_text(text, passphrase);
    if (plain) plain_text_ = std::move(*plain);
}

asio::awaitable<Result<ssh_key>> IdentitySigner::unlock(Decoder decode) {
    if (!decode)
        decode = [](std::string_view text, const std::optional<std::string>& passphrase) {
            return decode_private_key_text(text, passphrase);
        };
    if (unlocked_) co_return unlocked_.get();
    static const sshconf::AuthOptions defaults;
    const sshconf::AuthOptions& settings = context_.settings ? *context_.settings : defaults;

    std::string text;
    WipeOnExit wipe_text(text);
    std::optional<std::string> passphrase;
    std::optional<std::string> keychain_id;
    if (const auto* file = std::get_if<KeyFileSource>(&identity_.source)) {
        auto read = read_text_file(file->path);
        if (!read) co_return make_error(file->path + ": " + read.message());
        text = std::move(*read);
        keychain_id = file->path;
    } else if (const auto* own = std::get_if<SessionKeySource>(&identity_.source)) {
        text = own->text;
        passphrase = own->passphrase;
        if (own->path) keychain_id = keys::expand_tilde(*own->path).string();
    } else {
        co_return make_error("not a key file");
    }
    if (!keychain_id) keychain_id = identity_.description;

    auto decoded = decode(text, passphrase);
    const bool had_passphrase = passphrase && !passphrase->empty();
    if (decoded) {
        unlocked_ = std::move(*decoded);
        if (!had_passphrase)
            plain_text_ = text;
        else
            keep_text_for_agent(text, *passphrase, settings);
        if (passphrase) wipe(*passphrase);
        co_return unlocked_.get();
    }
    if (passphrase) wipe(*passphrase);
    // A key that is not passphrase-protected and still does not decode will not open by asking.
    if (keys::is_key_encrypted(text) == keys::Encrypted::no) co_return make_error(decoded.message());

    if (settings.use_keychain && context_.keychain) {
        auto keychain = context_.keychain;
        const std::string account = *keychain_id;
        std::optional<std::string> stored = co_await runtime::run_blocking(
            [&keychain, &account] { return keychain->ssh_passphrase(account); });
        if (stored) {
            auto with_stored = decode(text, stored);
            if (with_stored) {
                unlocked_ = std::move(*with_stored);
                keep_text_for_agent(text, *stored, settings);
                wipe(*stored);
                co_return unlocked_.get();
            }
            wipe(*stored);
        }
    }
    if (settings.batch_mode)
        co_return make_error(identity_.description + " needs a passphrase and BatchMode is on");

    const std::uint32_t attempts = std::max<std::uint32_t>(settings.password_prompts, 1);
    for (std::uint32_t i = 0; i < attempts; ++i) {
        std::string question = i == 0 ? "Enter passphrase for key '" + identity_.description + "':"
                                      : "Bad passphrase, try again:";
        auto asking = ask_secret(context_.questions, std::move(question));
        prompts::AuthAnswers answers = co_await std::move(asking);
        if (!answers) co_return make_error("cancelled");
        std::string typed = answers->empty() ? std::string() : std::move(answers->front());
        for (auto& a : *answers) wipe(a);
        WipeOnExit wipe_typed(typed);
        auto attempt = decode(text, std::optional<std::string>(typed));
        if (!attempt) continue;
        unlocked_ = std::move(*attempt);
        keep_text_for_agent(text, typed, settings);
        if (settings.use_keychain && context_.keychain) {
            auto keychain = context_.keychain;
            const std::string account = *keychain_id;
            std::string saved = typed;
            // By reference: GCC 12 destroys the owning captures of a lambda made inside a co_await
            // expression twice.
            Status st = co_await runtime::run_blocking([&keychain, &account, &saved] {
                Status s = keychain->save_ssh_passphrase(account, saved);
                wipe(saved);
                return s;
            });
            wipe(saved);
            if (!st)
                QLOG_WARN("quorv_lib::ssh::userauth::keychain", "could not save the passphrase of {}: {}",
                          account, st.message());
        }
        co_return unlocked_.get();
    }
    co_return make_error("wrong passphrase for " + identity_.description);
}

}  // namespace quorv::ssh::userauth
