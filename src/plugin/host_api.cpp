#include "plugin/host_api.hpp"

#include <boost/json/value.hpp>

#include <string_view>
#include <utility>
#include <vector>

#include "logging/log.hpp"
#include "plugin/events.hpp"
#include "plugin/lua/json_bridge.hpp"
#include "plugin/panel.hpp"
#include "plugin/remote_files.hpp"
#include "runtime/blocking.hpp"
#include "runtime/call_closer.hpp"
#include "ssh/base/error.hpp"
#include "ssh/client/exec.hpp"
#include "text/utf8.hpp"

namespace quorv::plugin {

namespace asio = boost::asio;
using lua::Machine;
using lua::Pusher;

namespace {

HostContext& context_of(lua_State* L) {
    auto* context = static_cast<HostContext*>(Machine::of(L).host.get());
    if (context == nullptr) luaL_error(L, "error converting Lua userdata to PluginAppState");
    return *context;
}

// A string argument: a Lua string of valid UTF-8, or a number (its text).
std::string text_arg(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) luaL_typeerror(L, index, "string");
    std::size_t size = 0;
    const char* data = lua_tolstring(L, index, &size);
    std::string text(data, size);
    if (!text::is_valid_utf8(text)) luaL_argerror(L, index, "invalid UTF-8");
    return text;
}

Pusher raise(std::string message) {
    return [message = std::move(message)](lua_State* L) -> int {
        lua_pushlstring(L, message.data(), message.size());
        return lua_error(L);
    };
}

Pusher push_string(std::string text) {
    return [text = std::move(text)](lua_State* L) -> int {
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    };
}

int log_at(lua_State* L, logging::Level level) {
    const std::string message = text_arg(L, 1);
    Machine::of(L).log_line(level, message);
    return 0;
}
int log_info(lua_State* L) {
    return log_at(L, logging::Level::Info);
}
int log_warn(lua_State* L) {
    return log_at(L, logging::Level::Warn);
}
int log_error(lua_State* L) {
    return log_at(L, logging::Level::Error);
}

int ui_notify(lua_State* L) {
    PluginNotice notice;
    notice.message = text_arg(L, 1);
    notice.level = lua_isnoneornil(L, 2) ? std::string("info") : text_arg(L, 2);
    HostContext& context = context_of(L);
    notice.pluginId = context.plugin_id;
    if (context.events) (void)context.events.send(events::kNotify, notice);
    return 0;
}

int ui_render(lua_State* L) {
    Result<boost::json::value> json = lua::to_json(L, 1);
    if (!json) return luaL_error(L, "%s", json.message().c_str());
    Result<std::vector<UiElement>> elements = read_ui_elements(*json);
    if (!elements) return luaL_error(L, "Invalid UI elements: %s", elements.message().c_str());
    return 0;
}

int tunnel_list(lua_State* L) {
    lua_newtable(L);
    return 1;
}

Pusher push_connections(std::vector<ssh::control::SshConnectionInfo> infos) {
    return [infos = std::move(infos)](lua_State* L) -> int {
        lua_createtable(L, static_cast<int>(infos.size()), 0);
        lua_Integer i = 1;
        for (const auto& info : infos) {
            lua_createtable(L, 0, 4);
            lua_pushlstring(L, info.id.data(), info.id.size());
            lua_setfield(L, -2, "id");
            lua_pushlstring(L, info.host.data(), info.host.size());
            lua_setfield(L, -2, "host");
            lua_pushinteger(L, info.port);
            lua_setfield(L, -2, "port");
            lua_pushlstring(L, info.username.data(), info.username.size());
            lua_setfield(L, -2, "username");
            lua_rawseti(L, -2, i++);
        }
        return 1;
    };
}

std::vector<ssh::control::SshConnectionInfo> copy_infos(const ssh::control::SshConnectionMap& map) {
    std::vector<ssh::control::SshConnectionInfo> infos;
    infos.reserve(map.size());
    for (const auto& [id, entry] : map) infos.push_back(entry.info);
    return infos;
}

int ssh_list_connections(lua_State* L) {
    auto connections = context_of(L).connections;
    if (auto map = connections->try_lock()) {
        std::vector<ssh::control::SshConnectionInfo> infos = copy_infos(**map);
        map->unlock();
        return push_connections(std::move(infos))(L);
    }
    return Machine::suspend(L, [connections]() -> asio::awaitable<Pusher> {
        auto map = co_await connections->lock();
        std::vector<ssh::control::SshConnectionInfo> infos = copy_infos(*map);
        map.unlock();
        co_return push_connections(std::move(infos));
    });
}

// The connection's handle when the registry answers at once: a handle, or the not-found error
// already raised; nullopt when the registry is busy.
using Handle = std::shared_ptr<ssh::SharedConnection>;

asio::awaitable<Result<Handle>> find(
    std::shared_ptr<runtime::Mutex<ssh::control::SshConnectionMap>> connections, std::string id) {
    auto map = co_await connections->lock();
    auto it = map->find(id);
    if (it == map->end() || !it->second.connection)
        co_return ssh::SshError::connection_not_found(std::move(id)).to_error();
    co_return it->second.connection;
}

// The connection and the registry of its transfers, which its disconnect closes.
struct LiveTransfers {
    Handle connection;
    std::shared_ptr<runtime::CallCloser> transfers;
};

asio::awaitable<Result<LiveTransfers>> find_with_transfers(
    std::shared_ptr<runtime::Mutex<ssh::control::SshConnectionMap>> connections, std::string id) {
    auto map = co_await connections->lock();
    auto it = map->find(id);
    if (it == map->end() || !it->second.connection)
        co_return ssh::SshError::connection_not_found(std::move(id)).to_error();
    co_return LiveTransfers{it->second.connection, it->second.transfers};
}

// Raises "Connection not found: {}" at once when the registry is free and lacks the id.
void refuse_unknown_at_once(lua_State* L, const HostContext& context, const std::string& id) {
    if (auto map = context.connections->try_lock()) {
        auto it = (*map)->find(id);
        const bool missing = it == (*map)->end() || !it->second.connection;
        map->unlock();
        if (missing) {
            const std::string text = ssh::SshError::connection_not_found(id).text();
            luaL_error(L, "%s", text.c_str());
        }
    }
}

int ssh_exec(lua_State* L) {
    std::string id = text_arg(L, 1);
    std::string command = text_arg(L, 2);
    HostContext& context = context_of(L);
    refuse_unknown_at_once(L, context, id);
    return Machine::suspend(L,
                            [connections = context.connections, id = std::move(id),
                             command = std::move(command)]() -> asio::awaitable<Pusher> {
                                auto finding = find(connections, id);
                                Result<Handle> handle = co_await std::move(finding);
                                if (!handle) co_return raise(handle.message());
                                auto running = ssh::client::exec_command(std::move(*handle), command);
                                Result<std::string> output = co_await std::move(running);
                                if (!output) co_return raise(output.message());
                                co_return push_string(std::move(*output));
                            });
}

int sftp_list(lua_State* L) {
    std::string id = text_arg(L, 1);
    std::string path = text_arg(L, 2);
    HostContext& context = context_of(L);
    refuse_unknown_at_once(L, context, id);
    return Machine::suspend(L,
                            [connections = context.connections, id = std::move(id),
                             path = std::move(path)]() -> asio::awaitable<Pusher> {
                                auto finding = find(connections, id);
                                Result<Handle> handle = co_await std::move(finding);
                                if (!handle) co_return raise(handle.message());
                                auto listing = list_remote_dir(std::move(*handle), path);
                                Result<std::vector<sftp::FileEntry>> entries = co_await std::move(listing);
                                if (!entries) co_return raise(entries.message());
                                co_return [entries = std::move(*entries)](lua_State* S) -> int {
                                    lua_createtable(S, static_cast<int>(entries.size()), 0);
                                    lua_Integer i = 1;
                                    for (const auto& entry : entries) {
                                        lua_createtable(S, 0, 4);
                                        lua_pushlstring(S, entry.name.data(), entry.name.size());
                                        lua_setfield(S, -2, "name");
                                        lua_pushlstring(S, entry.path.data(), entry.path.size());
                                        lua_setfield(S, -2, "path");
                                        lua_pushboolean(S, entry.isDirectory ? 1 : 0);
                                        lua_setfield(S, -2, "isDirectory");
                                        lua_pushnumber(S, static_cast<lua_Number>(entry.size));
                                        lua_setfield(S, -2, "size");
                                        lua_rawseti(S, -2, i++);
                                    }
                                    return 1;
                                };
                            });
}

int sftp_read(lua_State* L) {
    std::string id = text_arg(L, 1);
    std::string path = text_arg(L, 2);
    HostContext& context = context_of(L);
    refuse_unknown_at_once(L, context, id);
    return Machine::suspend(
        L,
        [connections = context.connections, id = std::move(id),
         path = std::move(path)]() -> asio::awaitable<Pusher> {
            auto finding = find_with_transfers(connections, id);
            Result<LiveTransfers> live = co_await std::move(finding);
            if (!live) co_return raise(live.message());
            // Among the connection's transfers: its disconnect ends the read
            // and answers once it has.
            const runtime::CallCloser::Running running = live->transfers->run();
            const std::string closed = "The connection was closed while " + path + " was being read.";
            auto reading = runtime::until_closed(*live->transfers,
                                                 read_remote_file(std::move(live->connection), path), closed);
            Result<std::string> content = co_await std::move(reading);
            if (!content) co_return raise(content.message());
            co_return push_string(std::move(*content));
        });
}

int sftp_write(lua_State* L) {
    std::string id = text_arg(L, 1);
    std::string path = text_arg(L, 2);
    std::string content = text_arg(L, 3);
    HostContext& context = context_of(L);
    refuse_unknown_at_once(L, context, id);
    return Machine::suspend(L,
                            [connections = context.connections, id = std::move(id), path = std::move(path),
                             content = std::move(content)]() -> asio::awaitable<Pusher> {
                                auto finding = find_with_transfers(connections, id);
                                Result<LiveTransfers> live = co_await std::move(finding);
                                if (!live) co_return raise(live.message());
                                // Among the connection's transfers: its disconnect ends the write (the host
                                // removes its copy, and the file keeps what it held) and answers once it has.
                                const runtime::CallCloser::Running running = live->transfers->run();
                                const std::string closed = "The connection was closed while " + path +
                                                           " was being written; the file was left as it was.";
                                auto writing = runtime::until_closed(
                                    *live->transfers,
                                    write_remote_file(std::move(live->connection), path, content), closed);
                                Status written = co_await std::move(writing);
                                if (!written) co_return raise(written.message());
                                co_return [](lua_State*) -> int { return 0; };
                            });
}

int vault_list(lua_State* L) {
    auto vault = context_of(L).vault;
    return Machine::suspend(L, [vault]() -> asio::awaitable<Pusher> {
        auto locked = co_await vault->lock();
        auto listing = locked->manager.list_vaults();
        std::vector<vault::VaultInfo> vaults = co_await std::move(listing);
        locked.unlock();
        std::vector<std::pair<std::string, std::string>> listed;
        for (const auto& info : vaults)
            if (info.name.rfind("__", 0) != 0) listed.emplace_back(info.id, info.name);
        co_return [listed = std::move(listed)](lua_State* S) -> int {
            lua_createtable(S, static_cast<int>(listed.size()), 0);
            lua_Integer i = 1;
            for (const auto& [id, name] : listed) {
                lua_createtable(S, 0, 2);
                lua_pushlstring(S, id.data(), id.size());
                lua_setfield(S, -2, "id");
                lua_pushlstring(S, name.data(), name.size());
                lua_setfield(S, -2, "name");
                lua_rawseti(S, -2, i++);
            }
            return 1;
        };
    });
}

int http_send(lua_State* L, bool post) {
    net::HttpRequest request;
    request.url = text_arg(L, 1);
    if (post) {
        request.method = "POST";
        request.body = text_arg(L, 2);
        request.headers.push_back({"Content-Type", "application/json"});
    }
    request.body_limit = kHttpBodyLimit;
    auto http = context_of(L).http;
    return Machine::suspend(L, [http, request = std::move(request)]() -> asio::awaitable<Pusher> {
        auto sending = runtime::run_blocking([&http, &request] { return http->client().send(request); });
        Result<net::HttpResponse> response = co_await std::move(sending);
        if (!response) co_return raise(response.message());
        if (response->body_length > kHttpBodyLimit)
            co_return raise("The response body is larger than 64 MiB");
        co_return push_string(text::decode_utf8_lossy(response->body));
    });
}
int http_get(lua_State* L) {
    return http_send(L, false);
}
int http_post(lua_State* L) {
    return http_send(L, true);
}

void add(lua_State* L, const char* name, lua_CFunction function) {
    lua_pushcfunction(L, function);
    lua_setfield(L, -2, name);
}

}  // namespace

const net::HttpClient& HostHttp::client() {
    std::call_once(once_, [this] {
        net::HttpClientOptions options;
        options.timeout = std::chrono::seconds(30);
        Result<net::HttpClient> built = net::HttpClient::build(options);
        client_.emplace(built ? std::move(*built) : net::default_http_client());
    });
    return *client_;
}

PermissionSet effective_permissions(const PluginManifest& manifest, const PluginConfig& config) {
    PermissionSet out;
    const PermissionSet declared(manifest.permissions.begin(), manifest.permissions.end());
    for (PluginPermission p : config.grantedPermissions)
        if (declared.contains(p)) out.insert(p);
    return out;
}

Status register_host_api(lua::Machine& machine, const PermissionSet& permissions, HostContext context) {
    machine.host = std::make_shared<HostContext>(std::move(context));
    const auto has = [&permissions](PluginPermission p) { return permissions.contains(p); };
    return machine.protected_run([&](lua_State* L) {
        using P = PluginPermission;
        lua_newtable(L);
        lua_newtable(L);
        add(L, "info", log_info);
        add(L, "warn", log_warn);
        add(L, "error", log_error);
        lua_setfield(L, -2, "log");
        if (has(P::ssh_exec) || has(P::ssh_list_connections)) {
            lua_newtable(L);
            if (has(P::ssh_exec)) add(L, "exec", ssh_exec);
            if (has(P::ssh_list_connections)) add(L, "list_connections", ssh_list_connections);
            lua_setfield(L, -2, "ssh");
        }
        if (has(P::sftp_list) || has(P::sftp_read) || has(P::sftp_write)) {
            lua_newtable(L);
            if (has(P::sftp_list)) add(L, "list", sftp_list);
            if (has(P::sftp_read)) add(L, "read", sftp_read);
            if (has(P::sftp_write)) add(L, "write", sftp_write);
            lua_setfield(L, -2, "sftp");
        }
        if (has(P::vault_read) || has(P::vault_write)) {
            lua_newtable(L);
            if (has(P::vault_read)) add(L, "list", vault_list);
            lua_setfield(L, -2, "vault");
        }
        if (has(P::tunnel_manage)) {
            lua_newtable(L);
            add(L, "list", tunnel_list);
            lua_setfield(L, -2, "tunnel");
        }
        if (has(P::http)) {
            lua_newtable(L);
            add(L, "get", http_get);
            add(L, "post", http_post);
            lua_setfield(L, -2, "http");
        }
        if (has(P::notify) || has(P::ui)) {
            lua_newtable(L);
            if (has(P::notify)) add(L, "notify", ui_notify);
            if (has(P::ui)) add(L, "render", ui_render);
            lua_setfield(L, -2, "ui");
        }
        lua_setglobal(L, "quorv");
    });
}

}  // namespace quorv::plugin
