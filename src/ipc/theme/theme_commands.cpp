// The theme commands: thin calls into the theme module, their blocking work (HTTP, files) on
// the blocking pool. What the blocking calls need lives in the command's own frame; the calls
// only refer to it.
#include <boost/json/serialize.hpp>

#include "ipc/theme/commands.hpp"
#include "logging/log.hpp"
#include "runtime/abandonable.hpp"
#include "runtime/blocking.hpp"
#include "state/app_state.hpp"
#include "theme/installed.hpp"
#include "theme/registry.hpp"

namespace quorv::ipc::theme_cmd {

Task<std::string> theme_default_registry_url(state::AppState& state) {
    co_return state.themes->default_url();
}

Task<std::vector<theme::ThemeEntry>> theme_fetch_registry(state::AppState& state, ThemeFetchArgs& args) {
    const std::shared_ptr<const theme::ThemeRegistry> registry = state.themes;
    const std::optional<std::string> url = args.url;
    auto entries = co_await runtime::run_blocking_abandonable(
        [&registry, &url](const std::atomic<bool>& abandon) { return registry->fetch(url, &abandon); });
    // The page shows a short sentence; the address and the network's own words are kept here.
    if (!entries) QLOG_WARN("quorv_lib", "The theme registry could not be read: {}", entries.message());
    co_return entries;
}

Task<dispatch::JsonOf<ThemeDocument>> theme_install(state::AppState& state, ThemeInstallArgs& args) {
    const std::shared_ptr<const theme::ThemeRegistry> registry = state.themes;
    const theme::ThemeEntry entry = args.entry;
    const std::filesystem::path& data_dir = state.data_dir();
    auto installed = co_await runtime::run_blocking(
        [&registry, &entry, &data_dir] { return registry->install(entry, data_dir); });
    if (!installed) co_return std::move(installed).error();
    co_return dispatch::JsonOf<ThemeDocument>{boost::json::serialize(*installed)};
}

Task<dispatch::JsonOf<std::vector<ThemeDocument>>> theme_list_installed(state::AppState& state) {
    const std::filesystem::path& data_dir = state.data_dir();
    auto themes =
        co_await runtime::run_blocking([&data_dir] { return theme::list_installed_themes(data_dir); });
    const boost::json::array documents(themes.begin(), themes.end());
    co_return dispatch::JsonOf<std::vector<ThemeDocument>>{boost::json::serialize(documents)};
}

Task<void> theme_uninstall(state::AppState& state, ThemeUninstallArgs& args) {
    const std::filesystem::path& data_dir = state.data_dir();
    const std::string id = args.themeId;
    auto removed =
        co_await runtime::run_blocking([&data_dir, &id] { return theme::uninstall_theme(data_dir, id); });
    co_return removed;
}

}  // namespace quorv::ipc::theme_cmd
