// The events of a call's page as a core's event sink: everything sent goes to the shell's emitter,
// and a page that has gone misses it.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "dispatch/call.hpp"
#include "records/event.hpp"

namespace quorv::dispatch {

// Nothing when the call has no shell.
inline records::EventSink page_events(const std::shared_ptr<ShellContext>& shell) {
    if (!shell) return {};
    return [shell](std::string event, std::string payload) {
        (void)shell->emitter().emit_json(event, std::move(payload));
    };
}

}  // namespace quorv::dispatch
