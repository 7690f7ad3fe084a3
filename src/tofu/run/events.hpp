// The events OpenTofu runs send to the page.
#pragma once

#include <string_view>
#include <tuple>

#include "records/event.hpp"
#include "tofu/run/run_records.hpp"

namespace quorv::tofu::events {

// Every line of a run ("tofu-output-<run id>"), and the chunks of a remote run's output, which the
// SSH layer sends as "<kOutputPrefix>-<run id>".
inline constexpr records::Event<RunOutput> kOutput{"tofu-output-{id}"};
inline constexpr std::string_view kOutputPrefix = "tofu-output";

inline constexpr auto kAll = std::tuple{kOutput};

}  // namespace quorv::tofu::events
