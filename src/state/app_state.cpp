#include "state/app_state.hpp"

#include "core/paths.hpp"
#include "platform/local_clipboard.hpp"
#include "platform/platform.hpp"
#include "prompts/prompts.hpp"
#include "pty/manager.hpp"
#include "rdp/registry.hpp"
#include "serial/port.hpp"
#include "ssh/hostkeys/store.hpp"
#include "ssh/log/connection_log.hpp"
#include "theme/registry.hpp"
#include "tunnel/manager.hpp"

namespace quorv::state {

namespace {
identity::IdentityOptions with_password_manager_reset(identity::IdentityOptions options) {
    if (!options.forget_password_manager_state)
        options.forget_password_manager_state = [] {
            auto& prompts = prompts::process_prompts();
            prompts::clear_passphrase_cache(prompts);
            prompts::cancel_passphrase_prompts(prompts);
        };
    return options;
}
}  // namespace

AppState::AppState(std::filesystem::path data_dir, platform::Services services,
                   identity::IdentityOptions options)
    : ssh_keychain(std::make_shared<identity::Keychain>(services.keystore)),
      vault_lock(std::make_shared<runtime::Mutex<identity::VaultState>>(
          data_dir, std::move(services), with_password_manager_reset(std::move(options)))),
      plugin_registry_url(std::make_shared<runtime::RwLock<std::string>>(kDefaultPluginRegistryUrl)),
      share_settings(std::make_shared<runtime::RwLock<share::IceSettings>>(
          share::IceSettings{false, share::default_ice_servers()})),
      prompter(std::make_shared<prompts::TablePrompter>(prompts::process_prompts())),
      page_flow(stream::PageFlow::create()),
      ssh_connections(std::make_shared<runtime::Mutex<ssh::control::SshConnectionMap>>()),
      connection_logs(std::make_shared<ssh::log::ConnectionLogRegistry>()),
      host_identities(
          std::make_shared<ssh::hostkeys::HostIdentityFile>(ssh::hostkeys::known_hosts_json_path(data_dir))),
      events(std::make_shared<EventRelay>()),
      serial_ports(std::make_shared<runtime::Mutex<serial::SerialManager>>()),
      data_dir_(std::move(data_dir)) {
    pty_terminals = std::make_shared<pty::PtyManager>();
    tunnels = std::make_shared<tunnel::TunnelManager>();
    themes = std::make_shared<theme::ThemeRegistry>();
    rdp_sessions = std::make_shared<runtime::Mutex<rdp::RdpRegistry>>();
    local_clipboard = platform::make_headless_clipboard();
}

std::shared_ptr<AppState> AppState::create() {
    return create(app_data_dir());
}

std::shared_ptr<AppState> AppState::create(std::filesystem::path data_dir) {
    return create(std::move(data_dir), platform::system_services(), identity::IdentityOptions{});
}

std::shared_ptr<AppState> AppState::create(std::filesystem::path data_dir, platform::Services services,
                                           identity::IdentityOptions options) {
    return std::shared_ptr<AppState>(
        new AppState(std::move(data_dir), std::move(services), std::move(options)));
}

}  // namespace quorv::state
