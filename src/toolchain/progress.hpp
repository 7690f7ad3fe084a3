// Sending an install's progress: every line and the one closing event of an install go out here,
// on the event of its tool. A send that fails (no page) is ignored.
#pragma once

#include <string>
#include <string_view>

#include "records/event.hpp"

namespace quorv::toolchain {

void emit_install_progress(const records::EventSink& sink, std::string_view tool, std::string message);
void emit_install_finished(const records::EventSink& sink, std::string_view tool, bool success,
                           std::string message);

}  // namespace quorv::toolchain
