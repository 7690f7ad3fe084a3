// Where connection code sends its events: a relay that setup points at the front end once the
// window channel exists. Cores are handed `announcer()`, which stays valid before and after.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "prompts/prompter.hpp"
#include "records/event.hpp"

namespace quorv::state {

class EventRelay : public std::enable_shared_from_this<EventRelay> {
  public:
    // Sends an event whose payload is `text` (valid UTF-8) as a JSON string to the window with
    // the label `window` (empty: every window).
    using TextDestination =
        std::function<Status(std::string_view window, std::string_view event, std::string_view text)>;

    // Replaces the destination (empty: events are dropped with a failure).
    void connect(prompts::Announcer destination);
    // Replaces the destination of text payloads: terminal output, escaped straight into its
    // frame. Without one, text is escaped and sent through the other destination.
    void connect_text(TextDestination destination);
    // Sends through the current destination; fails when there is none.
    Status send(std::string_view window, std::string_view event, std::string payload_json) const;
    // The same with `text` as the payload's JSON string, to every window.
    Status send_text(std::string_view event, std::string_view text) const;
    // The same to the window with the label `window` only (empty: every window).
    Status send_text_to(std::string_view window, std::string_view event, std::string_view text) const;
    // An announcer that sends through this relay for as long as the relay lives.
    prompts::Announcer announcer();
    // The same as a typed sink, which sends only declared events (records/event.hpp).
    records::EventSink sink() { return announcer(); }

  private:
    mutable std::mutex mutex_;
    prompts::Announcer destination_;
    std::shared_ptr<const TextDestination> text_destination_;
};

}  // namespace quorv::state
