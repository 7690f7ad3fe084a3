// The one shared state of the back end: the registries of live things and the feature
// states, each behind its own lock. Built once at setup and handed to every command handler.
// A new area keeps its state in a slot of its own (`slot<Type>()`, state/area_slots.hpp), not in a
// new member here.
#pragma once

#include <boost/json/value.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "identity/vault_state.hpp"
#include "prompts/prompter.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/rwlock.hpp"
#include "share/ice.hpp"
#include "ssh/control/connections.hpp"
#include "state/area_slots.hpp"
#include "state/event_relay.hpp"
#include "stream/page_flow.hpp"

namespace quorv::ssh::hostkeys {
class HostIdentityFile;
}
namespace quorv::ssh::log {
class ConnectionLogRegistry;
}
namespace quorv::pty {
class PtyManager;
}
namespace quorv::serial {
class SerialManager;
}
namespace quorv::tunnel {
class TunnelManager;
}
namespace quorv::theme {
class ThemeRegistry;
}
namespace quorv::rdp {
struct RdpRegistry;
}
namespace quorv::platform {
class LocalClipboard;
}
namespace quorv::vault::turso_api {
class PlatformClient;
}

namespace quorv::state {

// The marketplace's default registry document.
inline constexpr const char* kDefaultPluginRegistryUrl =
    "https://raw.githubusercontent.com/quorv-app/plugins/refs/heads/main/registry/plugins.json";

class AppState {
  public:
    // Builds the state for the data directory `app_data_dir()`.
    static std::shared_ptr<AppState> create();
    // Builds the state for an explicit data directory (tests).
    static std::shared_ptr<AppState> create(std::filesystem::path data_dir);
    // Builds the state with the given platform services and identity options (tests: a memory key
    // store, a fake authenticator, a cheap key derivation). The password-manager reset is filled in
    // when the options carry none.
    static std::shared_ptr<AppState> create(std::filesystem::path data_dir, platform::Services services,
                                            identity::IdentityOptions options);

    const std::filesystem::path& data_dir() const { return data_dir_; }

    // The OS key store's SSH key passphrases (UseKeychain), for logins; needs no vault lock.
    std::shared_ptr<identity::Keychain> ssh_keychain;
    // The vault store (open vaults, their keys) with the identity and its unlock methods, behind
    // one lock: `->manager` is the store, `->identity` the user's identity.
    std::shared_ptr<runtime::Mutex<identity::VaultState>> vault_lock;
    // Marketplace registry address.
    std::shared_ptr<runtime::RwLock<std::string>> plugin_registry_url;
    // Session sharing: off, with the built-in ICE servers, until the stored settings are read.
    std::shared_ptr<runtime::RwLock<share::IceSettings>> share_settings;
    // The close-to-tray preference: off at start, never stored.
    std::atomic<bool> close_to_tray{false};
    // Questions to the user over the process's prompt tables; connection code takes it as a
    // prompts::Prompter. Setup connects it to the front end.
    std::shared_ptr<prompts::TablePrompter> prompter;
    // The front end's pages and the terminal streams they show (flow control of stream output).
    std::shared_ptr<stream::PageFlow> page_flow;
    // The terminals' live SSH connections by connection id. Held only for a lookup or an update,
    // never across a wait.
    std::shared_ptr<runtime::Mutex<ssh::control::SshConnectionMap>> ssh_connections;
    // The open connection logs of the process.
    std::shared_ptr<ssh::log::ConnectionLogRegistry> connection_logs;
    // The accepted host identities ("ssh/known_hosts.json" in the data directory).
    std::shared_ptr<ssh::hostkeys::HostIdentityFile> host_identities;
    // Events that connection code sends to every window or one ("ssh-hostkey-refused", ...).
    // Setup connects it to the front end; until then events are dropped.
    std::shared_ptr<EventRelay> events;
    // The local terminals by id, for the life of the process (their own lock and thread inside).
    std::shared_ptr<pty::PtyManager> pty_terminals;
    // The open serial ports by name; held for the whole of each open, send and close.
    std::shared_ptr<runtime::Mutex<serial::SerialManager>> serial_ports;
    // The tunnels made from the front end, for the life of the process (their own locks inside).
    std::shared_ptr<tunnel::TunnelManager> tunnels;
    // The colour theme registries' default address and HTTP client (made on first use).
    std::shared_ptr<const theme::ThemeRegistry> themes;
    // The live remote-desktop sessions, by session id.
    std::shared_ptr<runtime::Mutex<rdp::RdpRegistry>> rdp_sessions;
    // Whether the main window was maximised when a remote desktop last switched it to full screen.
    std::shared_ptr<std::atomic<bool>> main_window_was_maximized = std::make_shared<std::atomic<bool>>(false);
    // The desktop's clipboard for the remote sessions: the window host's when there is a window
    // (set at setup, before any command runs), else one without content.
    std::shared_ptr<platform::LocalClipboard> local_clipboard;
    // The cloud database service's Platform API client; null means the built-in addresses.
    std::shared_ptr<const vault::turso_api::PlatformClient> turso_platform;

    // The slot of type S, an area's own state, made on first use (state/area_slots.hpp).
    template <class S>
    S& slot() {
        return slots_.get<S>(*this);
    }

  private:
    AppState(std::filesystem::path data_dir, platform::Services services, identity::IdentityOptions options);
    std::filesystem::path data_dir_;
    // Last, so that the slots go first: they may hold on to the members above.
    AreaSlots slots_;
};

}  // namespace quorv::state
