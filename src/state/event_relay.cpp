#include "state/event_relay.hpp"

#include <utility>

namespace quorv::state {

void EventRelay::connect(prompts::Announcer destination) {
    std::lock_guard lock(mutex_);
    destination_ = std::move(destination);
}

Status EventRelay::send(std::string_view window, std::string_view event, std::string payload_json) const {
    prompts::Announcer destination;
    {
        std::lock_guard lock(mutex_);
        destination = destination_;
    }
    if (!destination) return make_error("The front end is not connected yet.");
    return destination(window, event, std::move(payload_json));
}

prompts::Announcer EventRelay::announcer() {
    std::weak_ptr<EventRelay> weak = weak_from_this();
    return [weak](std::string_view window, std::string_view event, std::string payload) -> Status {
        auto relay = weak.lock();
        if (!relay) return make_error("The front end is not connected yet.");
        return relay->send(window, event, std::move(payload));
    };
}

}  // namespace quorv::state
