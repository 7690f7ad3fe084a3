#include "shell/plugin_router.hpp"

#include <array>
#include <mutex>
#include <utility>

namespace quorv::shell {

namespace {

std::string_view plugin_of(std::string_view key) {
    constexpr std::string_view kPrefix = "plugin:";
    if (key.starts_with(kPrefix)) key.remove_prefix(kPrefix.size());
    return key.substr(0, key.find('|'));
}

}  // namespace

void PluginRouter::add(std::string key, PluginHandler handler) {
    std::unique_lock lock(mutex_);
    handlers_[std::move(key)] = std::make_shared<PluginHandler>(std::move(handler));
}

bool PluginRouter::has(std::string_view key) const {
    std::shared_lock lock(mutex_);
    return handlers_.find(key) != handlers_.end();
}

void PluginRouter::set_headless(bool headless) {
    std::unique_lock lock(mutex_);
    headless_ = headless;
}

void PluginRouter::route(PluginCall& call) const {
    std::shared_ptr<PluginHandler> handler;
    {
        std::shared_lock lock(mutex_);
        auto it = handlers_.find(call.key);
        if (it != handlers_.end()) handler = it->second;
    }
    if (!handler) {
        call.responder.reject(unavailable_sentence(call.key));
        return;
    }
    (*handler)(call);
}

std::string PluginRouter::unavailable_sentence(std::string_view key) const {
    bool headless;
    {
        std::shared_lock lock(mutex_);
        headless = headless_;
    }
    if (!headless) return "`" + std::string(key) + "` is not available in this build yet.";
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSentences{{
        {"dialog", "Native dialogs are not available in headless mode."},
        {"clipboard-manager", "The system clipboard is not available in headless mode."},
        {"opener", "Opening links and files with other programs is not available in headless mode."},
        {"window", "Window controls are not available in headless mode."},
        {"webview", "Window controls are not available in headless mode."},
        {"updater", "Updates are not available in headless mode."},
        {"drag", "Dragging files out of the window is not available in headless mode."},
    }};
    auto plugin = plugin_of(key);
    for (const auto& [name, sentence] : kSentences) {
        if (name == plugin) return std::string(sentence);
    }
    return "`" + std::string(key) + "` is not available in headless mode.";
}

}  // namespace quorv::shell
