#include "plugin/remote_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <span>

#include "crypto/encoding.hpp"
#include "sftp/errors.hpp"
#include "sftp/text_files.hpp"
#include "ssh/base/shell_quote.hpp"
#include "ssh/client/exec.hpp"
#include "ssh/client/exec_stream.hpp"
#include "text/utf8.hpp"

namespace quorv::plugin {

namespace asio = boost::asio;

namespace {

std::string shell_word(std::string_view path) {
    return ssh::shell_single_quote(path);
}

bool parse_size(std::string_view text, std::uint64_t& out) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

std::string without_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (std::isspace(static_cast<unsigned char>(c)) == 0) out += c;
    return out;
}

}  // namespace

asio::awaitable<Result<std::vector<sftp::FileEntry>>> list_remote_dir(
    std::shared_ptr<ssh::SharedConnection> connection, std::string path) {
    const std::string q = shell_word(path);
    const std::string command = fmt::format("ls -lA --time-style=+%s {} 2>/dev/null || ls -lA {}", q, q);
    auto run = ssh::client::exec_command(std::move(connection), command);
    Result<std::string> output = co_await std::move(run);
    if (!output) co_return sftp::ssh_failure(output.error());
    co_return sftp::parse_ls_listing(*output, path);
}

asio::awaitable<Result<std::string>> read_remote_file(std::shared_ptr<ssh::SharedConnection> connection,
                                                      std::string path) {
    const std::string q = shell_word(path);
    auto probe = ssh::client::exec_command(connection,
                                           fmt::format("stat -c %s {} 2>/dev/null || stat -f %z {}", q, q));
    Result<std::string> probed = co_await std::move(probe);
    if (!probed) co_return sftp::ssh_failure(probed.error());
    std::uint64_t size = 0;
    const std::string_view trimmed = text::trim_white_space_end(text::trim_white_space_start(*probed));
    if (!parse_size(trimmed, size)) co_return sftp::parse_error("Cannot determine file size: " + path);
    if (size > kRemoteReadLimit)
        co_return sftp::parse_error(fmt::format("File too large to edit ({:.1f} MB, max {} MB)",
                                                static_cast<double>(size) / 1048576.0,
                                                kRemoteReadLimit / 1048576));
    auto download = ssh::client::exec_command(connection, "base64 " + shell_word(path));
    Result<std::string> encoded = co_await std::move(download);
    if (!encoded) co_return sftp::ssh_failure(encoded.error());
    const std::string compact = without_white_space(*encoded);
    if (compact.empty()) co_return std::string();
    Result<std::vector<std::uint8_t>> bytes = crypto::base64_decode(compact);
    if (!bytes) co_return sftp::parse_error("Base64 decode failed: " + bytes.message());
    std::string content(bytes->begin(), bytes->end());
    if (!text::is_valid_utf8(content)) co_return sftp::parse_error("File is not valid UTF-8 text");
    co_return content;
}

asio::awaitable<Status> write_remote_file(std::shared_ptr<ssh::SharedConnection> connection, std::string path,
                                          std::string content) {
    // The explorer's verified write: a copy beside the file takes its place only once it is whole,
    // so a write that fails or is cut (its connection closed) leaves the file as it was.
    auto writing = sftp::write_whole_file(std::move(connection), std::move(path), std::move(content));
    co_return co_await std::move(writing);
}

}  // namespace quorv::plugin
