/*
 * Turns folders on disk into running Lua plug-ins and routes events and actions to them. Loading
 * builds a LoadedPlugin step by step (manifest, machine, host functions, entry chunk, `on_init`,
 * first panel) and puts it into the map `plugins_`, while `subscriptions_` links event names to
 * plug-in ids. Hooks and actions then look the record up by id, reset its ticks, call into its
 * machine and refresh its stored panel. The coroutines hold references into both maps across their
 * awaits, so they rely on the caller's lock to keep other operations out meanwhile.
 */
#include "plugin/manager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "core/paths.hpp"
#include "logging/log.hpp"
#include "plugin/events.hpp"
#include "plugin/manifest.hpp"
#include "plugin/panel.hpp"
#include "projectfs/project_files.hpp"
#include "runtime/blocking.hpp"
#include "text/utf8.hpp"

namespace quorv::plugin {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kManagerLogTarget = "quorv_lib::plugin::manager";

// Fails with a sentence ready to show. The directory test comes first because opening a directory
// can succeed on some platforms and fail only at the read. Its `ec` is not looked at: for a
// missing path the test is false and the open below reports the reason.
Result<std::string> read_text(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return make_error("Is a directory (os error 21)");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // `errno` is taken right after the failed open, before another call can overwrite it. A
        // missing file gives "No such file or directory (os error 2)" on Linux.
        const std::error_code why(errno, std::generic_category());
        return make_error(fmt::format("{} (os error {})", why.message(), why.value()));
    }
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = std::move(content).str();
    if (!text::is_valid_utf8(text)) return make_error("stream did not contain valid UTF-8");
    return text;
}

}  // namespace

// "file:saved" becomes "on_file_saved". The mapping cannot be reversed: "a:b" and "a_b" both give
// "on_a_b".
std::string hook_function_name(std::string_view event_name) {
    std::string name = "on_";
    for (char c : event_name) name += c == ':' ? '_' : c;
    return name;
}

// A snapshot by value, so it must be taken after the fields it copies are set and before the
// record is moved. The permissions are those granted in the config, not the effective set worked
// out during loading.
PluginInfo LoadedPlugin::info() const {
    return PluginInfo{manifest, status, config.grantedPermissions, has_ui};
}

// Compares for equality only, so a downgrade withdraws the grants too: granted at 1.2.0, a
// manifest of 1.1.0 clears them. A config without a recorded version keeps its grants as they are.
// After a withdrawal the version is empty, so a second call changes nothing.
void apply_version_rule(const std::string& plugin_id, const PluginManifest& manifest, PluginConfig& config) {
    if (!config.versionAtGrant || *config.versionAtGrant == manifest.version) return;
    QLOG_WARN(kManagerLogTarget, "Plugin '{}' upgraded from {} to {} \u2014 clearing granted permissions",
              plugin_id, *config.versionAtGrant, manifest.version);
    config.grantedPermissions.clear();
    config.versionAtGrant.reset();
}

PluginManager::PluginManager(fs::path plugins_dir) : plugins_dir_(std::move(plugins_dir)) {
    // The plugins folder of the data folder is the owner's alone, like the rest of it.
    (void)make_private_dir(plugins_dir_);
}

// The member is assigned last, after both checks, which is what keeps the old folder on failure.
// Plug-ins already loaded are not touched; later discovery and loading use the new folder.
Status PluginManager::set_plugins_dir(fs::path dir) {
    if (dir.empty() || !dir.is_absolute())
        return make_error(Errc::invalid_argument,
                          "The plugins folder must be an absolute path: " + dir.string());
    // Folders made here are the owner's alone; a folder the user chose that exists keeps its mode.
    const std::error_code ec = create_private_dirs(dir);
    if (ec)
        return make_error(Errc::io, fmt::format("Cannot create {}: {} (os error {})", dir.string(),
                                                ec.message(), ec.value()));
    plugins_dir_ = std::move(dir);
    return ok_status();
}

// Only a plugins folder that cannot be opened fails the whole call. A folder without a manifest is
// passed over silently; one whose manifest is unreadable, invalid or names another id is skipped
// with a warning. The result is in directory order, which is unspecified, so sort it where order
// matters.
Result<std::vector<PluginManifest>> PluginManager::discover_plugins() const {
    std::error_code ec;
    fs::directory_iterator it(plugins_dir_, ec);
    if (ec)
        return make_error(fmt::format("Cannot read plugins dir: {} (os error {})", ec.message(), ec.value()));
    std::vector<PluginManifest> found;
    for (const fs::directory_entry& entry : it) {
        std::error_code entry_ec;
        if (!entry.is_directory(entry_ec) || entry_ec) continue;
        const fs::path manifest_path = entry.path() / kManifestFileName;
        if (!fs::exists(manifest_path, entry_ec) || entry_ec) continue;
        Result<std::string> text = read_text(manifest_path);
        if (!text) {
            QLOG_WARN(kManagerLogTarget, "Cannot read {}: {}", manifest_path.string(), text.message());
            continue;
        }
        Result<PluginManifest> manifest = read_manifest(*text);
        if (!manifest) {
            QLOG_WARN(kManagerLogTarget, "Invalid plugin.toml in {}: {}", entry.path().string(),
                      manifest.message());
            continue;
        }
        // A plug-in is loaded by its id as its folder's name: a manifest naming another id could
        // be listed but never loaded.
        if (manifest->id != entry.path().filename().string()) {
            QLOG_WARN(kManagerLogTarget, "Skipping {}: its plugin.toml names the id '{}'",
                      entry.path().string(), manifest->id);
            continue;
        }
        found.push_back(std::move(*manifest));
    }
    return found;
}

// A failure up to reading the entry file returns an error and leaves an earlier record of the same
// id, with its subscriptions, as it was. From the running of the entry chunk on, errors are kept
// in the record's status instead: the call succeeds and the returned info carries the error. The
// arguments are taken by value so that they live in the coroutine across its awaits.
asio::awaitable<Result<PluginInfo>> PluginManager::load_plugin(std::string plugin_id, PluginConfig config,
                                                               HostContext context) {
    // The id is one folder name inside the plugins folder: an absolute id or one with a separator
    // or ".." would load a folder elsewhere.
    if (plugin_id.empty() || plugin_id == "." || plugin_id == ".." ||
        plugin_id.find_first_of("/\\") != std::string::npos || plugin_id.find('\0') != std::string::npos)
        co_return make_error(Errc::invalid_argument, "Invalid plugin id: " + plugin_id);
    const fs::path folder = plugins_dir_ / plugin_id;
    auto reading = runtime::run_blocking([&folder] { return read_text(folder / kManifestFileName); });
    Result<std::string> manifest_text = co_await std::move(reading);
    if (!manifest_text) co_return manifest_text.error();
    QUORV_CO_TRY(PluginManifest manifest, read_manifest(*manifest_text));
    if (manifest.id != plugin_id)
        co_return make_error(Errc::invalid_argument, fmt::format("The plugin.toml in '{}' names the id '{}'",
                                                                 plugin_id, manifest.id));
    // Has to come before the permissions are computed below, or a changed version would still run
    // with the old grants.
    apply_version_rule(plugin_id, manifest, config);

    LoadedPlugin record;
    record.manifest = manifest;
    record.folder = folder;
    // A disabled plug-in is recorded without a machine, so that it is still listed. dispatch_hook
    // skips such a record and call_action answers "Plugin VM not loaded".
    if (!config.enabled) {
        record.config = std::move(config);
        record.status = status::Disabled{};
        PluginInfo info = record.info();
        plugins_.insert_or_assign(plugin_id, std::move(record));
        co_return info;
    }
    auto creating =
        runtime::run_blocking([&record] { return lua::Machine::create(record.ticks, record.tick_limit); });
    Result<std::unique_ptr<lua::Machine>> machine = co_await std::move(creating);
    if (!machine) co_return make_error("Sandbox creation failed: " + machine.message());
    record.machine = std::move(*machine);
    record.machine->log_source = plugin_id;
    context.plugin_id = plugin_id;
    const PermissionSet permissions = effective_permissions(manifest, config);
    // The host functions go in before the entry chunk runs, so that its top-level code can already
    // use them. The lambda borrows locals of this coroutine, which stay alive because the
    // coroutine waits for it to finish.
    auto installing = runtime::run_blocking(
        [&] { return register_host_api(*record.machine, permissions, std::move(context)); });
    Status installed = co_await std::move(installing);
    if (!installed) co_return make_error("Failed to inject host API: " + installed.message());
    // The entry file stays inside the plug-in's folder (no absolute name, "..", or link out).
    auto entry_reading = runtime::run_blocking([&]() -> Result<std::string> {
        QUORV_TRY(fs::path entry_path, projectfs::project_file_path(folder.string(), manifest.entry));
        return read_text(entry_path);
    });
    Result<std::string> entry = co_await std::move(entry_reading);
    if (!entry) co_return make_error(fmt::format("Cannot read {}: {}", manifest.entry, entry.message()));

    // The ticks are reset before the chunk and again before `on_init`, so a costly chunk does not
    // eat into the budget of `on_init`. `on_init` is called only if the chunk ran without error.
    auto running = runtime::run_blocking([&]() -> PluginStatus {
        lua::Machine& vm = *record.machine;
        vm.reset_ticks();
        const Status loaded = vm.run_chunk(*entry, manifest.entry);
        PluginStatus status = status::Running{};
        if (!loaded) {
            status = status::Error{"Load error: " + loaded.message()};
        } else {
            vm.reset_ticks();
            const Status init = vm.call_global("on_init");
            if (!init) status = status::Error{"on_init error: " + init.message()};
        }
        return status;
    });
    record.status = co_await std::move(running);
    // A plug-in loaded again replaces its earlier subscriptions; only a running one gets hooks.
    for (auto& [hook, ids] : subscriptions_) std::erase(ids, plugin_id);
    // Ids are appended, so hooks run in the order of loading, and a plug-in loaded again moves to
    // the end of the line.
    if (std::holds_alternative<status::Running>(record.status.as_variant()))
        for (const std::string& hook : manifest.hooks) subscriptions_[hook].push_back(plugin_id);
    auto rendering = runtime::run_blocking([&]() -> PanelRender {
        record.has_ui = record.machine->global_is_function("on_ui");
        if (!record.has_ui) return {};
        return render_plugin_ui(*record.machine, plugin_id);
    });
    PanelRender rendered = co_await std::move(rendering);
    record.panel = std::move(rendered.panel);
    // An earlier load or `on_init` error is kept, since it is the first cause; a drawing error
    // becomes the status only of a plug-in that was running until now.
    if (rendered.error && std::holds_alternative<status::Running>(record.status.as_variant())) {
        QLOG_WARN(kManagerLogTarget, "Plugin '{}' {}", plugin_id, *rendered.error);
        record.status = status::Error{*rendered.error};
    }
    // The config is moved only here because the permissions were read from it earlier, and it must
    // be in place before `info()` copies the grants.
    record.config = std::move(config);
    PluginInfo info = record.info();
    // `emplace` does not overwrite an existing key, so the old record has to leave the map first.
    // Its machine is destroyed on the blocking pool, as closing a Lua state can take a while.
    // `on_unload` is not called on this path; reload_plugin gets that by unloading first.
    auto old = plugins_.find(plugin_id);
    if (old != plugins_.end()) {
        LoadedPlugin dropped = std::move(old->second);
        plugins_.erase(old);
        auto dropping = runtime::run_blocking([&dropped] { dropped.machine.reset(); });
        co_await std::move(dropping);
    }
    plugins_.emplace(plugin_id, std::move(record));
    co_return info;
}

// An error from `on_unload` is ignored: the plug-in goes away regardless. For an unknown id only
// the subscription lists are swept, so calling it twice does no harm.
asio::awaitable<void> PluginManager::unload_plugin(std::string plugin_id) {
    auto it = plugins_.find(plugin_id);
    if (it != plugins_.end() && it->second.machine) {
        lua::Machine& vm = *it->second.machine;
        auto calling = runtime::run_blocking([&vm] { (void)vm.call_global("on_unload"); });
        co_await std::move(calling);
    }
    for (auto& [name, ids] : subscriptions_) std::erase(ids, plugin_id);
    if (it != plugins_.end()) {
        // Moved out of the map before the wait, so that the map no longer names a plug-in whose
        // machine is being destroyed.
        LoadedPlugin dropped = std::move(it->second);
        plugins_.erase(it);
        auto dropping = runtime::run_blocking([&dropped] { dropped.machine.reset(); });
        co_await std::move(dropping);
    }
}

// The old plug-in is gone before the new load starts. If that load fails, the id is left without a
// record, unlike a plain load_plugin, which keeps the former one on an early failure.
asio::awaitable<Result<PluginInfo>> PluginManager::reload_plugin(std::string plugin_id, PluginConfig config,
                                                                 HostContext context) {
    auto unloading = unload_plugin(plugin_id);
    co_await std::move(unloading);
    auto loading = load_plugin(std::move(plugin_id), std::move(config), std::move(context));
    co_return co_await std::move(loading);
}

// Empty both for an unknown id and for a plug-in that has no panel. Runs no Lua: it answers the
// panel stored last.
std::optional<PluginUi> PluginManager::plugin_panel(const std::string& plugin_id) const {
    auto it = plugins_.find(plugin_id);
    if (it == plugins_.end()) return std::nullopt;
    return it->second.panel;
}

std::vector<PluginInfo> PluginManager::plugin_infos() const {
    std::vector<PluginInfo> infos;
    infos.reserve(plugins_.size());
    for (const auto& [id, record] : plugins_) infos.push_back(record.info());
    return infos;
}

// Changes the status only; `record.panel` keeps the last panel that was drawn. Shared by
// dispatch_hook and call_action.
void PluginManager::drop_panel(const std::string& id, LoadedPlugin& record, const std::string& sentence,
                               const records::EventSink& events) {
    QLOG_WARN(kManagerLogTarget, "Plugin '{}' {}", id, sentence);
    record.status = status::Error{sentence};
    if (events) (void)events.send(events::kStatusUpdate, PluginStatusUpdate{id, "error", sentence});
}

asio::awaitable<void> PluginManager::dispatch_hook(HookEvent event, records::EventSink events) {
    auto subscribed = subscriptions_.find(event.name);
    if (subscribed == subscriptions_.end()) co_return;
    // A copy of the list, so the loop does not depend on the map's own vector while it waits for
    // Lua.
    const std::vector<std::string> ids = subscribed->second;
    const std::string function = hook_function_name(event.name);
    for (const std::string& id : ids) {
        auto it = plugins_.find(id);
        if (it == plugins_.end() || !it->second.machine) continue;
        LoadedPlugin& record = it->second;
        // A fresh tick budget for this call, so the work of earlier hooks does not count against
        // it.
        record.machine->reset_ticks();
        const std::chrono::milliseconds limit = hook_time_limit(record.manifest);
        auto calling = record.machine->call_suspendable(function, event.data, limit, false);
        lua::CallOutcome outcome = co_await std::move(calling);
        // No such function, or data that could not be passed, is not held against the plug-in: its
        // status stays and the loop goes on to the next id.
        if (outcome.kind == lua::CallOutcome::Kind::not_found ||
            outcome.kind == lua::CallOutcome::Kind::bad_argument)
            continue;
        // A hook may have changed what the plug-in shows, so the panel is drawn again. With
        // neither a panel nor an error in the result, the stored panel stays and nothing is sent.
        if (outcome.kind == lua::CallOutcome::Kind::done) {
            lua::Machine& vm = *record.machine;
            auto rendering = runtime::run_blocking([&vm, &id] { return render_plugin_ui(vm, id); });
            PanelRender rendered = co_await std::move(rendering);
            if (rendered.panel) {
                record.panel = *rendered.panel;
                if (events) (void)events.send(events::kUiUpdate, *rendered.panel);
            } else if (rendered.error) {
                drop_panel(id, record, *rendered.error, events);
            }
            continue;
        }
        // With a limit of 500 ms, an overrun in "file:saved" reads "hook 'file:saved' timed out
        // after 500ms".
        const std::string message =
            outcome.kind == lua::CallOutcome::Kind::timed_out
                ? fmt::format("hook '{}' timed out after {}ms", event.name, limit.count())
                : fmt::format("hook '{}' error: {}", event.name, outcome.error);
        QLOG_WARN(kManagerLogTarget, "Plugin '{}' {}", id, message);
        // The subscription and the machine remain, so the next event calls this plug-in again; a
        // later success does not set the status back to running.
        record.status = status::Error{message};
        if (events) (void)events.send(events::kStatusUpdate, PluginStatusUpdate{id, "error", message});
    }
}

// The new panel comes from the table the action returns, if it reads as UI elements, and otherwise
// from drawing the plug-in's UI again. A failing action is reported to the caller and leaves the
// status alone, unlike a failing hook; only a drawing error changes it.
asio::awaitable<Result<std::optional<PluginUi>>> PluginManager::call_action(std::string plugin_id,
                                                                            std::string action,
                                                                            boost::json::value params,
                                                                            records::EventSink events) {
    auto it = plugins_.find(plugin_id);
    if (it == plugins_.end()) co_return make_error("Plugin not found: " + plugin_id);
    LoadedPlugin& record = it->second;
    if (!record.machine) co_return make_error("Plugin VM not loaded");
    record.machine->reset_ticks();
    auto calling =
        record.machine->call_suspendable("on_action_" + action, std::move(params), std::nullopt, true);
    lua::CallOutcome outcome = co_await std::move(calling);
    if (outcome.kind == lua::CallOutcome::Kind::not_found)
        co_return make_error(fmt::format("Action '{}' not found in plugin", action));
    if (outcome.kind == lua::CallOutcome::Kind::bad_argument) co_return make_error(outcome.error);
    if (outcome.kind != lua::CallOutcome::Kind::done)
        co_return make_error(fmt::format("Action '{}' error: {}", action, outcome.error));
    // A table was returned but could not be turned into JSON. This is an error rather than a
    // reason to redraw, and the stored panel stays.
    if (outcome.returned_table && !outcome.json) co_return make_error(outcome.json_error);
    std::optional<PluginUi> panel;
    if (outcome.json) {
        Result<std::vector<UiElement>> elements = read_ui_elements(*outcome.json);
        // JSON that does not read as UI elements is not an error: `panel` stays empty and the
        // drawing below takes over.
        if (elements) panel = PluginUi{plugin_id, record.manifest.name, std::move(*elements)};
    }
    if (!panel) {
        lua::Machine& vm = *record.machine;
        auto rendering = runtime::run_blocking([&vm, &plugin_id] { return render_plugin_ui(vm, plugin_id); });
        PanelRender rendered = co_await std::move(rendering);
        if (rendered.error) {
            drop_panel(plugin_id, record, *rendered.error, events);
            co_return make_error(*rendered.error);
        }
        panel = std::move(rendered.panel);
        // Nothing to draw is a success without a panel: no event is sent and the stored panel is
        // left as it was.
        if (!panel) co_return std::optional<PluginUi>{};
    }
    // Stored before it is announced, so that a listener who then asks plugin_panel gets the panel
    // of the event.
    record.panel = *panel;
    if (events) (void)events.send(events::kUiUpdate, *panel);
    co_return panel;
}

}  // namespace quorv::plugin
