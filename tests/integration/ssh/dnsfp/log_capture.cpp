/*
 * Wraps the shared LogCapture::get() sink; take_log joins its lines without adding separators,
 * then clears it for the next call.
 */
#include "log_capture.hpp"

#include "support/log_capture.hpp"

namespace quorv::ssh::dnsfp::test {

void install_log_capture() {
    (void)quorv::test::LogCapture::get();
}

std::string take_log() {
    auto& capture = quorv::test::LogCapture::get();
    std::string text;
    for (const auto& line : capture.lines()) text += line;
    capture.clear();
    return text;
}

}  // namespace quorv::ssh::dnsfp::test
