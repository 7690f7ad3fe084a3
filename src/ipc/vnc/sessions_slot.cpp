#include "ipc/vnc/sessions_slot.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quorv::ipc::vnc_cmd {

namespace {

vnc::VncSessionEnv session_env(const state::AppState& state) {
    vnc::VncSessionEnv env;
    env.emit = [relay = std::weak_ptr<state::EventRelay>(state.events)](std::string_view event,
                                                                        std::string payload) {
        if (auto r = relay.lock()) (void)r->send("", event, std::move(payload));
    };
    return env;
}

}  // namespace

VncSessions::VncSessions(state::AppState& state) : registry(session_env(state)) {}

}  // namespace quorv::ipc::vnc_cmd
