#include "dragout/drag_transfer.hpp"

#include <algorithm>
#include <cctype>
#include <span>

#include "crypto/encoding.hpp"
#include "logging/log.hpp"
#include "ssh/base/error.hpp"
#include "ssh/base/shell_quote.hpp"
#include "ssh/client/client.hpp"

namespace quorv::dragout {

namespace asio = boost::asio;
using Kind = ssh::client::ChannelMessage::Kind;

namespace {

constexpr std::size_t kErrorTextLimit = 4096;

Error ssh_failure(const Error& error) {
    if (ssh::SshError::is(error, ssh::SshError::Kind::channel_error))
        return make_error("SSH error: " + error.message);
    return make_error("SSH error: Channel error: " + error.message);
}

Error io_failure(std::string text) {
    return make_error("IO error: " + std::move(text));
}

asio::awaitable<Result<std::unique_ptr<ssh::client::Channel>>> open_channel(
    std::shared_ptr<ssh::SharedConnection> connection) {
    if (!connection) co_return make_error("the connection is closed");
    // No lock of the connection: the open waits for the server beside the connection's other
    // channels, commands and listings.
    auto client = std::dynamic_pointer_cast<ssh::client::Client>(connection->connection);
    if (!client) co_return make_error("the connection is not an SSH session");
    co_return co_await client->open_session();
}

std::string without_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) out.push_back(c);
    }
    return out;
}

std::string trimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Decodes one line (white space removed) and queues its bytes.
asio::awaitable<Status> forward_line(std::string_view line, ChunkSender& sender, bool tail) {
    const std::string clean = without_white_space(line);
    if (clean.empty()) co_return ok_status();
    auto bytes = crypto::base64_decode(clean);
    if (!bytes) {
        co_return io_failure(std::string(tail ? "Base64 decode error (tail): " : "Base64 decode error: ") +
                             bytes.error().message);
    }
    std::string chunk(bytes->begin(), bytes->end());
    const bool sent = co_await sender.send(std::move(chunk));
    if (!sent) co_return io_failure("drop cancelled");
    co_return ok_status();
}

asio::awaitable<Status> fetch(std::shared_ptr<ssh::SharedConnection> connection, std::string remote_path,
                              ChunkSender& sender, std::chrono::steady_clock::duration idle_limit) {
    auto channel = co_await open_channel(std::move(connection));
    if (!channel) co_return ssh_failure(channel.error());
    auto& ch = **channel;
    std::string command = drag_fetch_command(remote_path);
    if (auto st = co_await ch.request_exec(std::move(command)); !st) {
        co_await ch.close();
        co_return ssh_failure(st.error());
    }
    std::string pending;
    std::string errors;
    bool eof = false;
    std::optional<std::uint32_t> exit_status;
    Status outcome = ok_status();
    for (;;) {
        auto message = co_await ch.next_message(idle_limit);
        if (!message) {
            outcome = io_failure(
                "the remote file sent nothing for " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(idle_limit).count()) +
                " seconds.");
            break;
        }
        if (message->kind == Kind::Gone) break;
        if (message->kind == Kind::Data) {
            pending += message->bytes;
            std::size_t start = 0;
            for (auto nl = pending.find('\n', start); nl != std::string::npos;
                 nl = pending.find('\n', start)) {
                auto line = std::string_view(pending).substr(start, nl - start);
                start = nl + 1;
                outcome = co_await forward_line(line, sender, false);
                if (!outcome) break;
            }
            if (!outcome) break;
            pending.erase(0, start);
        } else if (message->kind == Kind::ExtendedData) {
            if (errors.size() < kErrorTextLimit)
                errors += message->bytes.substr(0, kErrorTextLimit - errors.size());
        } else if (message->kind == Kind::Eof) {
            eof = true;
        } else if (message->kind == Kind::ExitStatus) {
            exit_status = message->exit_status;
        }
        if (eof && exit_status) break;
    }
    co_await ch.close();
    if (!outcome) co_return outcome;
    if (!exit_status) co_return io_failure("the remote command ended without an exit status.");
    if (*exit_status != 0) {
        std::string why = trimmed(errors);
        if (why.empty()) why = "Remote base64 exited with code " + std::to_string(*exit_status);
        co_return io_failure(std::move(why));
    }
    Status tail = co_await forward_line(pending, sender, true);
    co_return tail;
}

}  // namespace

std::string drag_fetch_command(std::string_view remote_path) {
    return "base64 -- " + ssh::shell_single_quote(remote_path);
}

asio::awaitable<Status> run_drag_transfer(std::shared_ptr<ssh::SharedConnection> connection,
                                          std::string remote_path, ChunkSender sender,
                                          std::chrono::steady_clock::duration idle_limit) {
    Status outcome = co_await fetch(std::move(connection), remote_path, sender, idle_limit);
    if (!outcome)
        QLOG_WARN(kDragLogTarget, "drag transfer of {} ended: {}", remote_path, outcome.error().message);
    sender.finish(outcome);
    co_return outcome;
}

}  // namespace quorv::dragout
