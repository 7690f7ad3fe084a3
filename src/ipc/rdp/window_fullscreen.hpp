// rdp_window_fullscreen: the main window into full screen and out again for a remote desktop.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "records/traits.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::rdp_cmd {

struct RdpFullscreenArgs {
    bool on = false;
};
BOOST_DESCRIBE_STRUCT(RdpFullscreenArgs, (), (on))

// Null, or "no main window" / the window host's error.
boost::asio::awaitable<Status> rdp_window_fullscreen(dispatch::FrontendCall& call, state::AppState& state,
                                                     RdpFullscreenArgs& args);

}  // namespace quorv::ipc::rdp_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::rdp_cmd::RdpFullscreenArgs> {
    static constexpr std::string_view name = "RdpFullscreenArgs";
};
}  // namespace quorv::records
