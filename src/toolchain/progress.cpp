/*
 * Builds the payload for install events and sends it on the event named after the tool.
 */
#include "toolchain/progress.hpp"

#include "toolchain/events.hpp"

namespace quorv::toolchain {

void emit_install_progress(const records::EventSink& sink, std::string_view tool, std::string message) {
    const InstallProgress line{std::string(tool), std::move(message), false, false};
    (void)sink.send(events::kInstall, tool, line);
}

void emit_install_finished(const records::EventSink& sink, std::string_view tool, bool success,
                           std::string message) {
    // The two flags are finished and success; progress lines leave both false, so success has
    // meaning only here.
    const InstallProgress last{std::string(tool), std::move(message), true, success};
    (void)sink.send(events::kInstall, tool, last);
}

}  // namespace quorv::toolchain
