// The theme area: the registry's list, installing a theme from one of its entries, the installed
// themes and their removal, and the built-in registry address.
//
//   theme_default_registry_url  ()                        -> string
//   theme_fetch_registry        { url?: string | null }   -> ThemeEntry[]
//   theme_install               { entry: ThemeEntry }     -> ThemeDocument (as downloaded)
//   theme_list_installed        ()                        -> ThemeDocument[]
//   theme_uninstall             { themeId: string }       -> null
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dispatch/json_of.hpp"
#include "records/traits.hpp"
#include "theme/entry.hpp"

namespace quorv::state {
class AppState;
}

namespace quorv::ipc::theme_cmd {

// What the page is given of a theme document: the members every valid document has. A document
// is passed on as it was read, so members beyond these travel along unchanged.
struct ThemeDocument {
    std::string id;
    std::string name;
    std::string appearance;  // "dark" or "light"
    std::map<std::string, std::string> colors;
    std::map<std::string, std::string> terminal;
};
BOOST_DESCRIBE_STRUCT(ThemeDocument, (), (id, name, appearance, colors, terminal))

struct ThemeFetchArgs {
    std::optional<std::string> url;
};
BOOST_DESCRIBE_STRUCT(ThemeFetchArgs, (), (url))

struct ThemeInstallArgs {
    theme::ThemeEntry entry;
};
BOOST_DESCRIBE_STRUCT(ThemeInstallArgs, (), (entry))

struct ThemeUninstallArgs {
    std::string themeId;
};
BOOST_DESCRIBE_STRUCT(ThemeUninstallArgs, (), (themeId))

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

Task<std::string> theme_default_registry_url(state::AppState& state);
Task<std::vector<theme::ThemeEntry>> theme_fetch_registry(state::AppState& state, ThemeFetchArgs& args);
Task<dispatch::JsonOf<ThemeDocument>> theme_install(state::AppState& state, ThemeInstallArgs& args);
Task<dispatch::JsonOf<std::vector<ThemeDocument>>> theme_list_installed(state::AppState& state);
Task<void> theme_uninstall(state::AppState& state, ThemeUninstallArgs& args);

}  // namespace quorv::ipc::theme_cmd

template <>
struct quorv::records::record_traits<quorv::ipc::theme_cmd::ThemeDocument> {
    static constexpr std::string_view name = "ThemeDocument";
};
