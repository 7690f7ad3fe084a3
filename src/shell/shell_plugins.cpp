#include "shell/shell_plugins.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "dragout/staging.hpp"
#include "platform/known_folders.hpp"
#include "shell/autostart.hpp"
#include "shell/manifest.hpp"
#include "shell/page_upload.hpp"

namespace quorv::shell {

namespace {

std::string quoted(std::string_view text) {
    return boost::json::serialize(boost::json::string(text));
}

PluginHandler constant(std::string json) {
    return [json = std::move(json)](PluginCall& call) { call.responder.resolve_json(json); };
}

std::string string_arg(const boost::json::object& args, std::string_view name) {
    const auto* v = args.if_contains(name);
    return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

std::string payload_of(const boost::json::object& args) {
    const auto* v = args.if_contains("payload");
    return v == nullptr ? std::string("null") : boost::json::serialize(*v);
}

// "plugin:event|emit_to" names its target as a label or as {"kind": ..., "label": ...}.
std::string target_label(const boost::json::object& args) {
    const auto* v = args.if_contains("target");
    if (v == nullptr) return {};
    if (v->is_string()) return std::string(v->get_string());
    if (v->is_object()) {
        if (const auto* label = v->get_object().if_contains("label"); label && label->is_string()) {
            return std::string(label->get_string());
        }
    }
    return {};
}

// "plugin:path|resolve_directory" names its folder by the shell's number for it.
constexpr std::int64_t kDownloadDirectory = 7;
constexpr std::int64_t kTempDirectory = 12;

// The temporary folder is the user's own ($XDG_RUNTIME_DIR, else $TMPDIR, else /tmp). The page
// fetches dragged files into its "quorv-drag" folder, so that folder is made private (or refused)
// before the path is handed out. The download folder is the desktop's (the XDG user dirs).
void resolve_directory(PluginCall& call) {
    const auto* v = call.args.if_contains("directory");
    if (v != nullptr && v->is_int64() && v->get_int64() == kDownloadDirectory) {
        if (auto downloads = platform::downloads_dir()) {
            call.responder.resolve_json(quoted(std::string_view(downloads->native())));
        } else {
            call.responder.reject("There is no home folder to download into.");
        }
        return;
    }
    if (v == nullptr || !v->is_int64() || v->get_int64() != kTempDirectory) {
        call.responder.reject("The shell knows no such folder.");
        return;
    }
    const auto temp = dragout::user_temp_folder();
    if (auto staging = dragout::open_staging_folder(temp); !staging) {
        call.responder.reject(staging.error());
        return;
    }
    call.responder.resolve_json(quoted(std::string_view(temp.native())));
}

// Joins the parts like a path push: an absolute part starts over; empty parts are skipped.
void join_paths(PluginCall& call) {
    const auto* v = call.args.if_contains("paths");
    if (v == nullptr || !v->is_array()) {
        call.responder.reject("There are no path parts to join.");
        return;
    }
    std::filesystem::path joined;
    for (const auto& part : v->get_array()) {
        if (!part.is_string()) {
            call.responder.reject("Every path part must be text.");
            return;
        }
        if (!part.get_string().empty()) joined /= std::string_view(part.get_string());
    }
    call.responder.resolve_json(quoted(std::string_view(joined.native())));
}

}  // namespace

void install_standard_plugins(PluginRouter& router, StandardPluginHooks hooks) {
    const AppManifest& manifest = app_manifest();
    router.add("plugin:app|version", constant(quoted(manifest.version)));
    router.add("plugin:app|shell_version", constant(quoted(manifest.version)));
    router.add("plugin:app|name", constant(quoted(manifest.product_name)));
    router.add("plugin:app|identifier", constant(quoted(manifest.identifier)));
    router.add("plugin:app|bundle_type", constant("null"));
    router.add("plugin:app|supports_multiple_windows", constant("true"));
    router.add("plugin:app|register_listener", constant("null"));
    router.add("plugin:app|remove_listener", constant("null"));

    // Events reach every page anyway; listen only hands out an id for the page's bookkeeping.
    auto listener_ids = std::make_shared<std::atomic<std::uint64_t>>(1);
    router.add("plugin:event|listen", [listener_ids](PluginCall& call) {
        call.responder.resolve_json(std::to_string(listener_ids->fetch_add(1)));
    });
    router.add("plugin:event|unlisten", constant("null"));
    router.add("plugin:event|emit", [](PluginCall& call) {
        auto sent =
            call.shell->emitter().relay_json({}, string_arg(call.args, "event"), payload_of(call.args));
        if (sent) {
            call.responder.resolve_json("null");
        } else {
            call.responder.reject(sent.error());
        }
    });
    router.add("plugin:event|emit_to", [](PluginCall& call) {
        const std::string target = target_label(call.args);
        if (target.empty()) {
            call.responder.reject("The event has no target window.");
            return;
        }
        auto sent =
            call.shell->emitter().relay_json(target, string_arg(call.args, "event"), payload_of(call.args));
        if (sent) {
            call.responder.resolve_json("null");
        } else {
            call.responder.reject(sent.error());
        }
    });

    router.add("plugin:path|resolve_directory", resolve_directory);
    router.add("plugin:path|join", join_paths);
    install_page_upload_plugin(router);

    router.add("plugin:autostart|enable", [executable = hooks.executable](PluginCall& call) {
        auto done = enable_autostart(executable);
        if (done) {
            call.responder.resolve_json("null");
        } else {
            call.responder.reject(done.error());
        }
    });
    router.add("plugin:autostart|disable", [](PluginCall& call) {
        auto done = disable_autostart();
        if (done) {
            call.responder.resolve_json("null");
        } else {
            call.responder.reject(done.error());
        }
    });
    router.add("plugin:autostart|is_enabled",
               [](PluginCall& call) { call.responder.resolve_json(autostart_enabled() ? "true" : "false"); });

    if (hooks.exit) {
        router.add("plugin:process|exit", [exit = hooks.exit](PluginCall& call) {
            int code = 0;
            if (const auto* v = call.args.if_contains("code"); v && v->is_int64())
                code = static_cast<int>(v->get_int64());
            call.responder.resolve_json("null");
            exit(code);
        });
    }
}

}  // namespace quorv::shell
