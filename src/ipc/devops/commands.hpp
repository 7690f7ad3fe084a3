// The DevOps area switch: turns one area's commands on or off (all are off when the process
// starts).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "devops/tool.hpp"
#include "records/traits.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::devops_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::devops_commands";

struct SetEnabledArgs {
    devops::Tool tool{};
    bool enabled = false;
};
BOOST_DESCRIBE_STRUCT(SetEnabledArgs, (), (tool, enabled))

Task<void> devops_set_enabled(state::AppState& state, SetEnabledArgs& args);

// A text the page holds (a log) saved to the file the user picked for `defaultName` in the page's
// save dialog; no path means the user cancelled (false). The file is created or replaced: "Cannot
// write {path}: {reason}".
struct SaveTextArgs {
    std::string defaultName;
    std::string content;
    std::optional<std::string> path;
};
BOOST_DESCRIBE_STRUCT(SaveTextArgs, (), (defaultName, content, path))

Task<bool> devops_save_text(SaveTextArgs& args);

}  // namespace quorv::ipc::devops_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::devops_cmd::SetEnabledArgs> {
    static constexpr std::string_view name = "DevopsSetEnabledArgs";
};
template <>
struct record_traits<ipc::devops_cmd::SaveTextArgs> {
    static constexpr std::string_view name = "DevopsSaveTextArgs";
};
}  // namespace quorv::records
