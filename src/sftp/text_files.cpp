#include "sftp/text_files.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>

#include "crypto/encoding.hpp"
#include "sftp/errors.hpp"
#include "sftp/remote_run.hpp"
#include "ssh/base/shell_quote.hpp"
#include "text/utf8.hpp"

namespace quorv::sftp {

namespace {

std::optional<std::uint64_t> size_of(std::string_view s) {
    s = text::trim_white_space(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::string without_white_space(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto cp = text::code_point_at(s, pos);
        if (!text::is_white_space(cp.value)) out.append(s.substr(pos, cp.length));
        pos += cp.length;
    }
    return out;
}

bool is_utf8(std::string_view bytes) {
    return text::decode_utf8_lossy(bytes) == bytes;
}

}  // namespace

std::string size_probe_command(std::string_view path) {
    const std::string q = ssh::shell_single_quote(path);
    return "stat -c %s -- " + q + " 2>/dev/null || stat -f %z -- " + q;
}

std::string read_command(std::string_view path) {
    return "base64 -- " + ssh::shell_single_quote(path);
}

std::string too_large_text(std::uint64_t size) {
    char mb[32];
    std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(size) / (1024.0 * 1024.0));
    return "File too large to edit (" + std::string(mb) + " MB, max " +
           std::to_string(kReadLimit / (1024 * 1024)) + " MB)";
}

boost::asio::awaitable<Result<std::string>> read_file(std::shared_ptr<ssh::SharedConnection> handle,
                                                      std::string path) {
    // The probe and the read share the read's total.
    const auto since = std::chrono::steady_clock::now();
    constexpr ssh::client::ExecLimits kLimits{kBrowseLimits.wait, kBrowseLimits.output, kReadTotal};
    std::string probe = size_probe_command(path);
    auto probed = co_await run_remote(handle, std::move(probe), kLimits, since);
    if (!probed) co_return std::move(probed).error();
    if (probed->exit_status != 0) {
        auto checked = check_run_on(handle, *probed, FailureWords{path, {}});
        if (auto st = co_await std::move(checked); !st) co_return std::move(st).error();
    }
    const auto size = size_of(probed->out);
    if (!size) co_return parse_error("Cannot determine file size: " + path);
    if (*size > kReadLimit) co_return parse_error(too_large_text(*size));

    std::string read = read_command(path);
    FailureWords words{path, {}};
    auto encoded = co_await run_checked(handle, std::move(read), std::move(words), kLimits, since);
    if (!encoded) co_return std::move(encoded).error();
    const std::string compact = without_white_space(*encoded);
    if (compact.empty()) co_return std::string();
    auto bytes = crypto::base64_decode(compact);
    if (!bytes) co_return parse_error("Base64 decode failed: " + bytes.message());
    // The file may have grown since its size was taken.
    if (bytes->size() > kReadLimit) co_return parse_error(too_large_text(bytes->size()));
    std::string content(bytes->begin(), bytes->end());
    if (!is_utf8(content)) co_return parse_error("File is not valid UTF-8 text");
    co_return content;
}

}  // namespace quorv::sftp
