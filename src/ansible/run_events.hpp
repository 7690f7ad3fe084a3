// The events Ansible runs send to the page.
#pragma once

#include <string_view>
#include <tuple>

#include "records/event.hpp"
#include "records/run_output.hpp"

namespace quorv::ansible::events {

// Every line of a run ("ansible-output-<run id>"), and the chunks of a remote run's output, which
// the SSH layer sends as "<kOutputPrefix>-<run id>".
inline constexpr records::Event<records::RunOutput> kOutput{"ansible-output-{id}"};
inline constexpr std::string_view kOutputPrefix = "ansible-output";

inline constexpr auto kAll = std::tuple{kOutput};

}  // namespace quorv::ansible::events
