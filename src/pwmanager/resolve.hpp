// Secret references of saved sessions resolved at connect time: the password of the named
// Passbolt entry, fetched by the client inside the caller's unlock scope (so that a passphrase
// question can appear in the middle of a connect), and the settings-derived facts the unlock
// machinery needs (the account fingerprint, the server shown in the question).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "pwmanager/config.hpp"
#include "pwmanager/config_records.hpp"
#include "pwmanager/runner.hpp"
#include "pwmanager/unlock.hpp"
#include "sessions/records.hpp"

namespace quorv::pwmanager {

inline constexpr std::string_view kResolveLogTarget = "quorv_lib::pwmanager::resolve";

// The account fingerprint of the effective settings (CLI path, credentials, server address, MFA
// mode, stored private key).
std::uint64_t settings_fingerprint(const PasswordManagerSettings& settings);
// The host name of the server for the question; none with the client's own configuration or when
// the address has no host. Control characters removed, at most 253 characters.
std::optional<std::string> server_display_host(const PasswordManagerSettings& settings);
// Whether a run needs a passphrase from the unlock machinery: credentials kept by Quorv and the
// passphrase asked for.
bool needs_asked_passphrase(const PasswordManagerSettings& settings);
UnlockContext unlock_context(const PasswordManagerSettings& settings);
// Whether a passphrase asked for these settings is still remembered (the settings view's
// "passphrase_cached").
bool passphrase_remembered(prompts::Prompts& prompts, const PasswordManagerSettings& settings);

// "passbolt" is the one provider; any other id: "Unknown password manager '{id}'" (id without
// control characters, at most 40 characters).
Status parse_provider(std::string_view id);
// "Passbolt" for an id that parses, "Password manager" otherwise.
std::string_view provider_display_name(std::string_view id);

// The unlock loop around one client call that takes the plain passphrase (null: none).
template <class T>
using PassphraseCall = std::function<boost::asio::awaitable<Result<T>>(const crypto::SecretBytes*)>;

// Adapts a client call to the unlock loop: a key-unlock failure of the client asks again.
template <class T>
UnlockedRun<T> unlocked_run(PassphraseCall<T> call) {
    return [call = std::move(call)](SharedPassphrase passphrase) -> boost::asio::awaitable<CliAttempt<T>> {
        std::optional<crypto::SecretBytes> plain;
        if (passphrase) plain = passphrase->value.copy_out();
        Result<T> result = co_await call(plain ? &*plain : nullptr);
        if (result) co_return CliAttempt<T>::output(std::move(*result));
        Error error = std::move(result).error();
        if (is_key_unlock_failure(error))
            co_return CliAttempt<T>::key_unlock_failed(std::move(error.message));
        co_return CliAttempt<T>::failed(std::move(error.message));
    };
}

// Where resolution runs: the unlock state and the client runner (null: the process's).
struct ResolveEnv {
    UnlockEnv unlock = process_unlock_env();
    CliRunner* runner = nullptr;
};

// The password of the entry `ref` names, as wiping bytes, with the settings read from `store`.
// `scope`: the connect's unlock scope (null: only a remembered passphrase can be used).
boost::asio::awaitable<Result<crypto::SecretBytes>> resolve_secret_ref(SettingsStore store,
                                                                       sessions::SecretRef ref,
                                                                       std::shared_ptr<UnlockScope> scope,
                                                                       ResolveEnv env = {});

// The same for a reference held by a saved session: only one approved for the session's route
// (`trusted`) is resolved.
boost::asio::awaitable<Result<std::string>> resolve_confirmed_secret_ref(SettingsStore store,
                                                                         sessions::SecretRef ref,
                                                                         std::shared_ptr<UnlockScope> scope,
                                                                         ResolveEnv env = {});

}  // namespace quorv::pwmanager
