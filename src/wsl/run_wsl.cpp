#include "wsl/run_wsl.hpp"

#include <fmt/format.h>

#include <variant>

#include "process/capture.hpp"
#include "process/environment.hpp"
#include "text/utf8.hpp"
#include "wsl/console_output.hpp"

namespace quorv::wsl {

std::string exit_status_text(std::uint32_t code) {
    if (code & 0x80000000u) return fmt::format("exit code: {:#x}", code);
    return fmt::format("exit code: {}", code);
}

boost::asio::awaitable<Result<std::string>> run_wsl(std::vector<std::string> args,
                                                    std::chrono::milliseconds limit) {
    process::ChildSpec spec{kWslProgram, std::move(args), process::current_environment()};
    process::CaptureResult ran = co_await process::run_captured(std::move(spec), limit);
    if (const auto* failed = std::get_if<process::RunFailure>(&ran)) {
        if (failed->timed_out)
            co_return make_error(
                Errc::timeout, fmt::format("{} did not answer within {} seconds", kWslProgram,
                                           std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
        co_return make_error(Errc::io, fmt::format("Failed to execute {}: {}", kWslProgram, failed->message));
    }
    const process::Captured& got = std::get<process::Captured>(ran);
    const auto code = static_cast<std::uint32_t>(got.code);
    if (code == 0) co_return decode_console_output(got.out);
    const std::string complaint = decode_console_output(got.err);
    const std::string_view trimmed = text::trim_white_space(complaint);
    if (!trimmed.empty()) co_return make_error(Errc::refused, std::string(trimmed));
    co_return make_error(Errc::refused,
                         fmt::format("{} exited with {}", kWslProgram, exit_status_text(code)));
}

}  // namespace quorv::wsl
