#include "state/event_relay.hpp"

#include <utility>

#include "records/json_text.hpp"

namespace quorv::state {

void EventRelay::connect(prompts::Announcer destination) {
    std::lock_guard lock(mutex_);
    destination_ = std::move(destination);
}

void EventRelay::connect_text(TextDestination destination) {
    auto shared = destination ? std::make_shared<const TextDestination>(std::move(destination)) : nullptr;
    std::lock_guard lock(mutex_);
    text_destination_ = std::move(shared);
}

Status EventRelay::send_text(std::string_view event, std::string_view text) const {
    return send_text_to({}, event, text);
}

Status EventRelay::send_text_to(std::string_view window, std::string_view event,
                                std::string_view text) const {
    std::shared_ptr<const TextDestination> destination;
    {
        std::lock_guard lock(mutex_);
        destination = text_destination_;
    }
    if (destination) return (*destination)(window, event, text);
    std::string json;
    json.reserve(text.size() + text.size() / 16 + 16);
    records::append_escaped(json, text);
    return send(window, event, std::move(json));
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
