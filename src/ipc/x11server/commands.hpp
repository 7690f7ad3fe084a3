// The X server commands of the settings page. This system forwards X11 to the desktop's own X
// server (DISPLAY, or one already serving display :0) and installs none of its own: the status
// says so, install and remove answer one sentence, cancel only sets its flag.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/traits.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::x11server_cmd {

// The answer of x11server_status.
struct XServerStatus {
    bool supported = false;
    bool installed = false;
    std::string version;
    bool operator==(const XServerStatus&) const = default;
};
BOOST_DESCRIBE_STRUCT(XServerStatus, (), (supported, installed, version))

inline constexpr std::string_view kNoOwnXServer =
    "Quorv shows remote X11 programs on this computer's own X server; there is no X server to install or "
    "remove here.";

Result<XServerStatus> x11server_status();
Status x11server_cancel(state::AppState& state);
boost::asio::awaitable<Status> x11server_install();
boost::asio::awaitable<Status> x11server_remove();

}  // namespace quorv::ipc::x11server_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::x11server_cmd::XServerStatus> {
    static constexpr std::string_view name = "XServerStatus";
};
}  // namespace quorv::records
