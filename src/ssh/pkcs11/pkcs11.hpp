// Keys on PKCS#11 tokens (smart cards, USB tokens, HSMs) as login identities. A provider library
// the user approved (PKCS11Provider) is opened and initialised once per path while anything uses
// it; each load opens its own sessions on the tokens present; each token's keys become SSH public
// keys; a key the server accepts is signed with on the token, after the user's PIN opened it.
//
// Every function here that calls into the library blocks: run it on the blocking pool (or on the
// in-process agent's thread). Calls on one token are serialised by that token's own lock.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "ssh/base/external_signer.hpp"

namespace quorv::prompts {
class Prompter;
}

namespace quorv::ssh::pkcs11 {

inline constexpr std::string_view kLogTarget = "quorv_lib::ssh::pkcs11";

using Bytes = std::vector<std::uint8_t>;

// PKCS#11 user types of a login.
inline constexpr unsigned long kUserSo = 0;
inline constexpr unsigned long kUserNormal = 1;
inline constexpr unsigned long kUserContextSpecific = 2;

// What the signer must know about a token key.
struct RsaKind {
    unsigned modulus_len = 0;  // bytes, leading zero bytes not counted
    bool operator==(const RsaKind&) const = default;
};
struct EcdsaKind {
    std::uint16_t curve_bits = 256;  // 256, 384 or 521
    std::string algorithm;           // "ecdsa-sha2-nistp256", ...
    bool operator==(const EcdsaKind&) const = default;
};
struct Ed25519Kind {
    bool operator==(const Ed25519Kind&) const = default;
};
using KeyKind = std::variant<RsaKind, EcdsaKind, Ed25519Kind>;

// An SSH public key as the login offers it.
struct PublicKey {
    Bytes blob;               // the SSH wire encoding
    std::string algorithm;    // "ssh-rsa", "ecdsa-sha2-nistp256", "ssh-ed25519", ...
    std::string fingerprint;  // "SHA256:" and unpadded Base64
    bool operator==(const PublicKey& other) const { return blob == other.blob; }
};

// A kind with its public key (what the key builders answer).
struct KindAndKey {
    KeyKind kind;
    PublicKey public_key;
};

// One token of a loaded provider.
struct TokenState {
    std::string label;  // trailing white space removed
    bool login_required = false;
    bool protected_authentication_path = false;  // the reader has its own PIN pad
    std::atomic<bool> logged_in{false};          // only ever goes from false to true
};

// One load of a provider library: its usable tokens, each with a session of its own. The library
// stays initialised while any load of its path is alive; the sessions close with the load.
class Provider {
  public:
    struct Impl;
    explicit Provider(std::unique_ptr<Impl> impl);
    ~Provider();
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    const std::string& path() const;  // exactly as configured
    bool interactive() const;         // whether the user may be asked for a PIN
    std::size_t token_count() const;
    TokenState& token(std::size_t index);  // index below token_count()
    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};
using ProviderPtr = std::shared_ptr<Provider>;

// One key found on a token.
struct TokenKey {
    Bytes id;  // CKA_ID of the public-key object or certificate; empty when absent
    KeyKind kind;
    PublicKey public_key;
    std::string label;  // CKA_LABEL, invalid UTF-8 replaced by U+FFFD
};

// One token key as a login identity; shared by every identity and signer made from it.
struct TokenKeyEntry {
    Bytes id;
    std::string comment;  // "{key label} (PKCS#11 token '{token label}')"
    KeyKind kind;
    PublicKey public_key;
    ProviderPtr provider;
    std::size_t token_index = 0;
};
using TokenKeyEntryPtr = std::shared_ptr<TokenKeyEntry>;

// Opens (or finds open) the library at `path`, initialises it and opens a session on every
// initialised token present. Errors: "dlopen {path} failed: ...", "C_Initialize for provider
// {path} failed: ...", "the provider has no C_Sign", "C_GetSlotList failed: ...", "provider
// {path} returned no slots". Blocking.
Result<ProviderPtr> load_provider(const std::string& path, bool interactive);

// The keys of one token: public-key objects first, then X.509 certificates. Never fails: every
// problem is logged and the object skipped. Blocking.
std::vector<TokenKey> list_keys(Provider& provider, std::size_t token_index);

// Appends the keys not already in `identities` (equal public key), logging each one added.
void add_identities(std::vector<TokenKeyEntryPtr>& identities, const ProviderPtr& provider,
                    std::size_t token_index, std::vector<TokenKey> keys);

// Whether the token's session is in a user state already. Blocking.
bool is_logged_in(Provider& provider, std::size_t token_index);

// C_Login with `pin` (none: the reader's own keypad) for `user_type`. Errors: "PKCS#11 login
// failed: PIN incorrect" / "PIN length out of range" / "PIN locked" / "{error}". Blocking.
Status login(Provider& provider, std::size_t token_index, std::optional<std::string_view> pin,
             unsigned long user_type);

// Finds the private key with `key_id` and starts a signature with the kind's mechanism;
// answers whether the key wants a login before each use. Errors: "cannot find private key",
// "C_SignInit failed: ...". Blocking.
Result<bool> sign_init(Provider& provider, std::size_t token_index, std::span<const std::uint8_t> key_id,
                       const KeyKind& kind);

// One C_Sign of `data` into a buffer of `capacity` bytes; the bytes the module wrote (at most
// `capacity`). Error: "C_Sign failed: {rv}". Blocking.
Result<Bytes> sign_raw(Provider& provider, std::size_t token_index, std::span<const std::uint8_t> data,
                       std::size_t capacity);

// Where a PIN question goes: the connection's prompter (none: nobody can be asked) and the host
// the question belongs to.
struct PinPrompt {
    prompts::Prompter* prompter = nullptr;
    std::string host;
    std::uint16_t port = 22;
};

// Logs in to a token for `user_type`: the reader's keypad for a protected authentication path,
// otherwise one hidden question "Enter PIN for '{token label}':". Errors: "need pin entry" (the
// provider is not interactive; " on reader keypad" appended for a keypad reader), "no pin
// specified", the login's own sentence. Sets the token's logged-in flag on success. Runs the
// login on the blocking pool of the calling runtime.
boost::asio::awaitable<Status> ensure_token_login(ProviderPtr provider, std::size_t token_index,
                                                  unsigned long user_type, PinPrompt prompt);

// The keys of the approved provider at `path` as login identities, in token order: each token is
// listed; while no key has been found and the user may be asked (`batch_mode` off), a token that
// wants a login is logged in to and listed again. Never fails: a provider that does not load logs
// "PKCS11Provider {path}: {error}", a refused login "PKCS#11: login failed: {error}" (warnings);
// the count is logged as "PKCS11Provider {path}: {count} key(s)". Runs the library calls on the
// blocking pool of the calling runtime.
boost::asio::awaitable<std::vector<TokenKeyEntryPtr>> gather_token_keys(std::string path, bool batch_mode,
                                                                        PinPrompt prompt);

// Which hash an RSA token signature uses (from the agent request's flags).
enum class RsaHash { sha1, sha256, sha512 };
RsaHash rsa_hash_from_agent_flags(std::uint32_t flags);

// The signer of one token key, for the in-process agent. Its `sign` blocks on the caller's
// thread (the agent's); PIN questions are put on `executor` (the connection's), which must not
// be waiting on that thread. Answers the SSH signature blob (string algorithm, string signature).
std::unique_ptr<ExternalSigner> make_token_signer(TokenKeyEntryPtr entry, PinPrompt prompt,
                                                  boost::asio::any_io_executor executor);

}  // namespace quorv::ssh::pkcs11
