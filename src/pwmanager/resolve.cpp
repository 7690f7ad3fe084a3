#include "pwmanager/resolve.hpp"

#include <boost/url/parse.hpp>

#include <chrono>
#include <span>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "pwmanager/config.hpp"
#include "pwmanager/runner.hpp"
#include "text/lower_case.hpp"
#include "text/shorten.hpp"
#include "text/utf8.hpp"

namespace quorv::pwmanager {

namespace asio = boost::asio;

std::uint64_t settings_fingerprint(const PasswordManagerSettings& settings) {
    const PassboltConfig& p = settings.passbolt();
    FingerprintInput input;
    if (p.cli_path) input.cli_path = std::string_view(*p.cli_path);
    input.credentials = static_cast<std::uint8_t>(p.credentials);
    input.server_address = p.server_address;
    input.mfa_mode = static_cast<std::uint8_t>(p.mfa_mode);
    if (settings.private_key) input.private_key = settings.private_key->span();
    return settings_fingerprint(input);
}

std::optional<std::string> server_display_host(const PasswordManagerSettings& settings) {
    const PassboltConfig& p = settings.passbolt();
    if (p.credentials == PassboltCredentials::CliConfig) return std::nullopt;
    auto parsed = boost::urls::parse_absolute_uri(text::trim_white_space(p.server_address));
    if (!parsed || !parsed->has_authority()) return std::nullopt;
    std::string host = parsed->host_address();
    if (parsed->host_type() == boost::urls::host_type::ipv6) host = "[" + host + "]";
    std::string shown = text::clean_and_shorten(text::lower_case(host), 253);
    if (shown.empty()) return std::nullopt;
    return shown;
}

bool needs_asked_passphrase(const PasswordManagerSettings& settings) {
    return settings.passbolt().credentials == PassboltCredentials::Quorv &&
           settings.passphrase_mode() == PassphraseMode::Ask;
}

UnlockContext unlock_context(const PasswordManagerSettings& settings) {
    UnlockContext context;
    context.server = server_display_host(settings);
    context.fingerprint = settings_fingerprint(settings);
    context.remember_secs = cap_remember_secs(settings.passbolt().passphrase_remember_secs);
    return context;
}

bool passphrase_remembered(prompts::Prompts& prompts, const PasswordManagerSettings& settings) {
    return prompts.passphrase_memory.recall(settings_fingerprint(settings)) != nullptr;
}

Status parse_provider(std::string_view id) {
    if (id == kProviderId) return ok_status();
    return make_error(Errc::invalid_argument,
                      fmt::format("Unknown password manager '{}'", text::clean_and_shorten(id, 40)));
}

std::string_view provider_display_name(std::string_view id) {
    return id == kProviderId ? kProviderName : std::string_view("Password manager");
}

asio::awaitable<Result<crypto::SecretBytes>> resolve_secret_ref(SettingsStore store, sessions::SecretRef ref,
                                                                std::shared_ptr<UnlockScope> scope,
                                                                ResolveEnv env) {
    QUORV_CO_CHECK(parse_provider(ref.provider));
    Result<PasswordManagerSettings> loaded = co_await load_password_manager_settings(store);
    if (!loaded) co_return make_error(Errc::locked, fmt::format("{}: {}", kProviderName, loaded.message()));
    auto settings = std::make_shared<const PasswordManagerSettings>(std::move(*loaded));
    if (!settings->config.enabled)
        co_return make_error(Errc::unavailable,
                             fmt::format("{}: {}", kProviderName,
                                         "Password managers are turned off. Turn them on in Settings → "
                                         "Password managers."));

    const UnlockContext context = unlock_context(*settings);
    const auto started = std::chrono::steady_clock::now();
    CliRunner* runner = env.runner ? env.runner : &process_cli_runner();
    std::string entry_id = ref.entry_id;
    std::filesystem::path data_dir = store.data_dir;
    PassphraseCall<crypto::SecretBytes> fetch = [runner, data_dir, settings,
                                                 entry_id](const crypto::SecretBytes* passphrase) {
        return passbolt_fetch_password(*runner, data_dir, *settings, entry_id, passphrase);
    };
    Result<crypto::SecretBytes> password = co_await with_unlock<crypto::SecretBytes>(
        env.unlock, std::move(scope), needs_asked_passphrase(*settings), context,
        unlocked_run(std::move(fetch)));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    QLOG_INFO(kResolveLogTarget, "pwmanager: resolve provider={} entry={} ok={} in {}ms", kProviderId,
              text::clean_and_shorten(ref.entry_id, 64), password.ok(), elapsed.count());
    co_return password;
}

asio::awaitable<Result<std::string>> resolve_confirmed_secret_ref(SettingsStore store,
                                                                  sessions::SecretRef ref,
                                                                  std::shared_ptr<UnlockScope> scope,
                                                                  ResolveEnv env) {
    if (!ref.trusted)
        co_return make_error(
            Errc::refused,
            fmt::format("{}: this session's password manager entry is not confirmed. Connect to "
                        "the session from the session list to confirm it.",
                        provider_display_name(ref.provider)));
    Result<crypto::SecretBytes> password =
        co_await resolve_secret_ref(std::move(store), std::move(ref), std::move(scope), env);
    if (!password) co_return std::move(password).error();
    co_return std::string(password->view());
}

}  // namespace quorv::pwmanager
