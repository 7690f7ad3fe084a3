#include "plugin/remote_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <span>

#include "crypto/encoding.hpp"
#include "sftp/errors.hpp"
#include "ssh/base/shell_quote.hpp"
#include "ssh/client/exec.hpp"
#include "ssh/client/exec_stream.hpp"
#include "text/utf8.hpp"

namespace quorv::plugin {

namespace asio = boost::asio;

namespace {

constexpr auto kIdleLimit = std::chrono::seconds(10);
constexpr std::size_t kErrorTextLimit = 64 * 1024;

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

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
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

std::vector<std::string> encoded_write_lines(std::string_view content) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < content.size(); at += kWriteLineBytes) {
        const std::string_view piece = content.substr(at, kWriteLineBytes);
        const auto* data = reinterpret_cast<const std::uint8_t*>(piece.data());  // NOLINT: bytes of the text
        std::string line = crypto::base64_encode(std::span<const std::uint8_t>(data, piece.size()));
        line += '\n';
        lines.push_back(std::move(line));
    }
    return lines;
}

asio::awaitable<Status> write_remote_file(std::shared_ptr<ssh::SharedConnection> connection, std::string path,
                                          std::string content) {
    if (content.empty()) {
        auto truncate = ssh::client::exec_command(std::move(connection), ": > " + shell_word(path));
        Result<std::string> done = co_await std::move(truncate);
        if (!done) co_return sftp::ssh_failure(done.error());
        co_return ok_status();
    }
    auto starting = ssh::client::ExecStream::start(std::move(connection), "base64 -d > " + shell_word(path));
    Result<std::unique_ptr<ssh::client::ExecStream>> started = co_await std::move(starting);
    if (!started) co_return sftp::ssh_failure(started.error());
    std::unique_ptr<ssh::client::ExecStream> stream = std::move(*started);
    Status outcome = ok_status();
    for (std::string& line : encoded_write_lines(content)) {
        auto writing = stream->write(std::move(line));
        Status written = co_await std::move(writing);
        if (!written) {
            outcome = sftp::parse_error("Channel write error: " + written.message());
            break;
        }
    }
    if (outcome) {
        auto ending = stream->finish_input();
        Status ended = co_await std::move(ending);
        if (!ended) outcome = sftp::parse_error("EOF signal error: " + ended.message());
    }
    // The command's own end says why it failed, even when the input could not be written: a shell
    // that cannot open the file exits at once, and a write into its closed channel fails after.
    std::string errors;
    Status ended = ok_status();
    for (;;) {
        auto reading = stream->read(kIdleLimit);
        Result<ssh::client::StreamPiece> piece = co_await std::move(reading);
        if (!piece) {
            ended = std::move(piece).error();
            break;
        }
        if (piece->kind == ssh::client::StreamPiece::Kind::ErrorOutput && errors.size() < kErrorTextLimit)
            errors += text::decode_utf8_lossy(piece->bytes);
        if (piece->kind == ssh::client::StreamPiece::Kind::End) {
            // A write whose command was cut short (the connection closed, or a signal ended it)
            // may have left the file half written: never a success.
            ended = stream->ending();
            break;
        }
    }
    const std::optional<std::int32_t> status = stream->exit_status();
    if (outcome && !ended) outcome = sftp::ssh_failure(ended.error());
    if (status && *status != 0) {
        const std::string trimmed(text::trim_white_space_end(text::trim_white_space_start(errors)));
        if (lower(trimmed).find("permission denied") != std::string::npos)
            outcome = sftp::permission_denied(path);
        else if (!trimmed.empty())
            outcome = sftp::parse_error(trimmed);
        else
            outcome = sftp::parse_error(fmt::format("Write failed with exit code {}", *status));
    }
    auto closing = stream->close();
    co_await std::move(closing);
    co_return outcome;
}

}  // namespace quorv::plugin
