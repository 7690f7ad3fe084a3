/*
 * Reads and saves the password-manager settings, and answers both calls with a view built from
 * what the store holds. A save validates the input, stores it, drops the state tied to the old
 * settings and then loads the settings back for the reply. An error at any of these fallible steps
 * ends the command with that error.
 */
#include "ipc/pwmanager/settings_commands.hpp"

#include "prompts/prompter.hpp"
#include "prompts/prompts.hpp"
#include "pwmanager/config.hpp"
#include "pwmanager/config_validate.hpp"
#include "pwmanager/listing.hpp"
#include "pwmanager/resolve.hpp"
#include "state/pwmanager_store.hpp"

namespace quorv::ipc::pwmanager_cmd {

namespace asio = boost::asio;
using namespace quorv::pwmanager;

namespace {

// Whether a passphrase asked for these settings is still remembered: only ever with Quorv's own
// credentials in "ask" mode.
PassphraseProbe remembered_probe(state::AppState& app) {
    // Captures the application state by reference, so the probe must not outlive it.
    return [&app](const PasswordManagerSettings& settings) {
        if (settings.passbolt().credentials != PassboltCredentials::Quorv) return false;
        if (settings.passphrase_mode() != PassphraseMode::Ask) return false;
        return passphrase_remembered(app.prompter->tables(), settings);
    };
}

// New settings sign in afresh: remembered passphrases end and open passphrase questions close.
void forget_after_settings_change(state::AppState& app) {
    invalidate_listing_cache();
    prompts::forget_passphrases(app.prompter->tables());
}

}  // namespace

asio::awaitable<Result<PasswordManagersConfigView>> pwmanager_get_config(state::AppState& app) {
    QUORV_CO_TRY(PasswordManagerSettings settings,
                 co_await load_password_manager_settings(state::pwmanager_store(app)));
    co_return build_config_view(settings, remembered_probe(app));
}

asio::awaitable<Result<PasswordManagersConfigView>> pwmanager_save_config(state::AppState& app,
                                                                          SaveConfigArgs args) {
    const std::optional<std::string> previous_cli_path = read_device_cli_path(app.data_dir());
    Result<ValidatedPasswordManagersInput> validated =
        validate_passbolt_input(args.config, previous_cli_path);
    // Wipes before the result is checked, so refused input is wiped as well as accepted input.
    wipe_input(args.config);
    if (!validated) co_return std::move(validated).error();
    ValidatedPasswordManagersInput checked = std::move(validated).value();
    Status stored = co_await store_password_manager_settings(state::pwmanager_store(app), std::move(checked));
    if (!stored) co_return std::move(stored).error();
    // Reached only after a successful store; a refused or failed save leaves the listing cache and
    // remembered passphrases alone. It precedes the view, whose probe looks at those passphrases.
    forget_after_settings_change(app);
    QUORV_CO_TRY(PasswordManagerSettings settings,
                 co_await load_password_manager_settings(state::pwmanager_store(app)));
    co_return build_config_view(settings, remembered_probe(app));
}

}  // namespace quorv::ipc::pwmanager_cmd
