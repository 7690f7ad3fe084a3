// Unlocking the private key of a key-file identity or of the session's own key: decoding it, with
// the passphrase of the session, of the keychain (UseKeychain) or asked of the user. The unlocked
// key is kept for later signatures of the same login.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/sshconf/auth_options.hpp"
#include "ssh/userauth/identities.hpp"
#include "ssh/userauth/questions.hpp"

namespace quorv::identity {
class Keychain;
}

namespace quorv::ssh::userauth {

struct SignerContext {
    const sshconf::AuthOptions* settings = nullptr;  // BatchMode, NumberOfPasswordPrompts, UseKeychain
    QuestionPlace questions;
    std::shared_ptr<identity::Keychain> keychain;  // null: no keychain
};

class IdentitySigner {
  public:
    IdentitySigner(const PublicKeyIdentity& identity, SignerContext context);

    // The unlocked private key (owned by the signer), or the reason it cannot be had:
    // "{path}: {error}", "not a key file", "{description} needs a passphrase and BatchMode is on",
    // "cancelled", "wrong passphrase for {description}".
    // `decode` reads a key text with a passphrase (none: libssh's decoding of private keys).
    using Decoder =
        std::function<Result<Key>(std::string_view text, const std::optional<std::string>& passphrase)>;
    boost::asio::awaitable<Result<ssh_key>> unlock(Decoder decode = {});
    // Hands the unlocked key over (for adding it to the agent); null when none was unlocked.
    Key take_unlocked() { return std::move(unlocked_); }
    // The key's text when it opened without a passphrase; an OpenSSH key's text without its
    // encryption when it opened with one and AddKeysToAgent is on (a secret: wiped when dropped).
    std::optional<std::string> take_plain_text() { return std::move(plain_text_); }

    ~IdentitySigner();
    IdentitySigner(const IdentitySigner&) = delete;
    IdentitySigner& operator=(const IdentitySigner&) = delete;

  private:
    void keep_text_for_agent(const std::string& text, std::string_view passphrase,
                             const sshconf::AuthOptions& settings);
    const PublicKeyIdentity& identity_;
    SignerContext context_;
    Key unlocked_;
    std::optional<std::string> plain_text_;
};

}  // namespace quorv::ssh::userauth
