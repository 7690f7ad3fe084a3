#include "ipc/pwmanager/list_commands.hpp"

#include <chrono>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "pwmanager/cli_location.hpp"
#include "pwmanager/config.hpp"
#include "pwmanager/listing.hpp"
#include "pwmanager/resolve.hpp"
#include "pwmanager/runner.hpp"
#include "pwmanager/runner_output.hpp"
#include "pwmanager/unlock.hpp"
#include "state/pwmanager_store.hpp"
#include "text/utf8.hpp"

namespace quorv::ipc::pwmanager_cmd {

namespace asio = boost::asio;
using namespace quorv::pwmanager;

namespace {

constexpr std::string_view kListLogTarget = "quorv_lib::ipc::pwmanager_commands";

using SettingsPtr = std::shared_ptr<const PasswordManagerSettings>;

// The unlock state of the application's prompt tables.
UnlockEnv unlock_env_of(state::AppState& app) {
    UnlockEnv env = process_unlock_env();
    env.prompts = &app.prompter->tables();
    return env;
}

// One client listing inside the operation's unlock scope: a rejected passphrase is asked again.
asio::awaitable<Result<std::vector<PassboltEntry>>> list_in_scope(state::AppState& app,
                                                                  std::shared_ptr<UnlockScope> scope,
                                                                  SettingsPtr settings) {
    CliRunner* runner = &process_cli_runner();
    PassphraseCall<std::vector<PassboltEntry>> call = [runner, data_dir = app.data_dir(),
                                                       settings](const crypto::SecretBytes* passphrase) {
        return passbolt_list_entries(*runner, data_dir, *settings, passphrase);
    };
    auto run = with_unlock<std::vector<PassboltEntry>>(
        unlock_env_of(app), std::move(scope), needs_asked_passphrase(*settings), unlock_context(*settings),
        unlocked_run(std::move(call)));
    co_return co_await std::move(run);
}

asio::awaitable<Result<SettingsPtr>> load_shared_settings(state::AppState* app) {
    Result<PasswordManagerSettings> loaded =
        co_await load_password_manager_settings(state::pwmanager_store(*app));
    if (!loaded) co_return std::move(loaded).error();
    co_return std::make_shared<const PasswordManagerSettings>(std::move(*loaded));
}

ListingSource listing_source(state::AppState& app, std::shared_ptr<UnlockScope> scope) {
    ListingSource source;
    state::AppState* state = &app;
    source.load_settings = [state] { return load_shared_settings(state); };
    source.fingerprint = [](const PasswordManagerSettings& s) { return settings_fingerprint(s); };
    source.fetch = [state, scope](SettingsPtr settings) {
        return list_in_scope(*state, scope, std::move(settings));
    };
    return source;
}

std::shared_ptr<UnlockScope> new_scope(state::AppState& app, PromptReason reason) {
    return UnlockScope::create(std::move(reason), app.prompter);
}

bool settings_complete(const PasswordManagerSettings& s) {
    const PassboltConfig& p = s.passbolt();
    if (p.credentials == PassboltCredentials::CliConfig) return true;
    const auto present = [](const std::optional<crypto::SecretBytes>& v) { return v && !v->empty(); };
    if (text::trim_white_space(p.server_address).empty() || !present(s.private_key)) return false;
    if (s.passphrase_mode() == PassphraseMode::Stored && !present(s.passphrase)) return false;
    if (p.mfa_mode == MfaMode::TotpSecret && !present(s.totp_secret)) return false;
    return true;
}

}  // namespace

asio::awaitable<Result<std::vector<PassboltEntry>>> pwmanager_list(state::AppState& app,
                                                                   PwmanagerListArgs args) {
    QUORV_CO_CHECK(parse_provider(args.provider));
    auto scope = new_scope(app, PromptReason::list());
    auto listing = list_entries_cached(process_listing_cache(), listing_source(app, std::move(scope)),
                                       std::move(args.query), args.refresh.value_or(false));
    co_return co_await std::move(listing);
}

asio::awaitable<Result<ConnectionTestResult>> pwmanager_test(state::AppState& app, PwmanagerTestArgs args) {
    QUORV_CO_CHECK(parse_provider(args.provider));
    ListingCache& cache = process_listing_cache();
    const std::uint64_t epoch_seen = cache.epoch();
    QUORV_CO_TRY(SettingsPtr settings, co_await load_shared_settings(&app));
    if (!settings->config.enabled) co_return make_error(Errc::unavailable, std::string(kPasswordManagersOff));

    const auto started = std::chrono::steady_clock::now();
    auto listing = list_in_scope(app, new_scope(app, PromptReason::test()), settings);
    Result<std::vector<PassboltEntry>> listed = co_await std::move(listing);
    const auto elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    if (!listed) {
        QLOG_INFO(kListLogTarget, "pwmanager: test provider={} failed in {}ms: {}", kProviderId, elapsed_ms,
                  listed.error().message);
        co_return ConnectionTestResult{false, 0, listed.error().message};
    }
    const std::size_t n = listed->size();
    auto shared = std::make_shared<const std::vector<PassboltEntry>>(std::move(*listed));
    cache.store_listing(settings_fingerprint(*settings), epoch_seen, std::move(shared));
    QLOG_INFO(kListLogTarget, "pwmanager: test provider={} ok entries={} in {}ms", kProviderId, n,
              elapsed_ms);
    const auto count =
        static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
    co_return ConnectionTestResult{true, count,
                                   fmt::format("Connected to {}: {} entries visible", kProviderName, n)};
}

asio::awaitable<Result<std::vector<ProviderStatus>>> pwmanager_status(state::AppState& app) {
    Result<PasswordManagerSettings> loaded =
        co_await load_password_manager_settings(state::pwmanager_store(app));
    PasswordManagerSettings settings;
    if (loaded) {
        settings = std::move(*loaded);
    } else {
        settings.config = default_config();
    }
    ProviderStatus status;
    status.id = std::string(kProviderId);
    status.name = std::string(kProviderName);
    status.enabled = settings.config.enabled;
    status.configured = settings_complete(settings);
    auto located = locate_passbolt_cli(settings.passbolt().cli_path);
    if (!located) {
        status.detail = located.error().message;
        co_return std::vector<ProviderStatus>{std::move(status)};
    }
    status.available = true;
    status.detail = located->string();
    if (status.enabled) {
        auto version = run_passbolt_cli(process_cli_runner(), app.data_dir(), settings,
                                        CliOperation::version(), nullptr);
        CliOutcome outcome = co_await std::move(version);
        if (outcome.kind == CliOutcomeKind::output) status.version = parse_cli_version(outcome.output.view());
    }
    co_return std::vector<ProviderStatus>{std::move(status)};
}

}  // namespace quorv::ipc::pwmanager_cmd
