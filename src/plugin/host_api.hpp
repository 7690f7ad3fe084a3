// The host interface of a plug-in machine: the global `quorv` table, built once from the effective
// permissions (declared in the manifest and granted by the user). A function the plug-in may not
// use is simply absent. Functions that wait (SSH, files, vault, HTTP) suspend the calling hook or
// action and wait on the runtime; called from a direct entry point they fail with the engine's
// yield error, unless they can answer at once.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/result.hpp"
#include "identity/vault_state.hpp"
#include "net/http_client.hpp"
#include "plugin/lua/machine.hpp"
#include "plugin/records.hpp"
#include "records/event.hpp"
#include "runtime/async_mutex.hpp"
#include "ssh/control/connections.hpp"

namespace quorv::plugin {

// The plug-ins' one HTTP client, built on first use (30 s per request).
class HostHttp {
  public:
    const net::HttpClient& client();

  private:
    std::once_flag once_;
    std::optional<net::HttpClient> client_;
};

inline constexpr std::size_t kHttpBodyLimit = 64u * 1024u * 1024u;

// What the host functions work against; the machine owns it.
struct HostContext {
    std::string plugin_id;
    records::EventSink events;  // empty: notices are not sent
    std::shared_ptr<runtime::Mutex<ssh::control::SshConnectionMap>> connections;
    std::shared_ptr<runtime::Mutex<identity::VaultState>> vault;
    std::shared_ptr<HostHttp> http;
};

using PermissionSet = std::set<PluginPermission>;

// The declared permissions that are also granted.
PermissionSet effective_permissions(const PluginManifest& manifest, const PluginConfig& config);

// Builds and installs `quorv` (blocking-pool work); the global is set last.
Status register_host_api(lua::Machine& machine, const PermissionSet& permissions, HostContext context);

}  // namespace quorv::plugin
