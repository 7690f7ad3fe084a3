/*
 * Names the remote system by running up to two commands and parsing their output. detect_os awaits
 * the first and tries the second only if that one failed or its parser found nothing; the parsers
 * work on text alone and need no connection.
 */
#include "ssh/client/os_probe.hpp"

#include "ssh/client/exec.hpp"

#include "text/lower_case.hpp"
#include "text/utf8.hpp"

namespace quorv::ssh::client {

std::optional<std::string> os_from_release(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without LF gives npos: substr then takes all that is left, and the emptied
        // text ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The key must start the line, so "VERSION_ID=" is passed over too. A line ID="Rocky"
        // yields "rocky".
        if (line.size() <= 2 || !line.starts_with("ID=")) continue;
        std::string_view value = text::trim_white_space(line.substr(3));
        while (!value.empty() && value.front() == '"') value.remove_prefix(1);
        while (!value.empty() && value.back() == '"') value.remove_suffix(1);
        if (!value.empty()) return text::lower_case(value);
    }
    return std::nullopt;
}

std::optional<std::string> os_from_uname(std::string_view text) {
    const std::string_view trimmed = text::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return text::lower_case(trimmed);
}

boost::asio::awaitable<std::string> detect_os(std::shared_ptr<SharedConnection> handle) {
    std::string release_probe(kOsReleaseProbe);
    auto release = co_await exec_command(handle, std::move(release_probe));
    if (release) {
        if (auto os = os_from_release(*release)) co_return std::move(*os);
    }
    std::string uname_probe(kUnameProbe);
    auto uname = co_await exec_command(handle, std::move(uname_probe));
    if (uname) {
        // Blank output counts as no answer and leads to the fallback.
        if (auto os = os_from_uname(*uname)) co_return std::move(*os);
    }
    co_return std::string(kFallbackOs);
}

}  // namespace quorv::ssh::client
