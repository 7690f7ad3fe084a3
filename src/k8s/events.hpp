// The events the k8s area sends to the page, each declared once with its payload type.
#pragma once

#include <tuple>

#include "records/event.hpp"

namespace quorv::k8s::events {

// An event is declared as
//   inline constexpr records::Event<Payload> kChanged{"k8s-changed-{id}"};
// and listed in kAll; a core sends it through a records::EventSink.
inline constexpr std::tuple<> kAll{};

}  // namespace quorv::k8s::events
