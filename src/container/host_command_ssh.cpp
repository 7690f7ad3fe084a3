#include "container/host_command_ssh.hpp"

#include <chrono>
#include <utility>

#include "runtime/deadline.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/client/client.hpp"
#include "ssh/client/exec.hpp"
#include "text/utf8.hpp"

namespace quorv::container {

namespace asio = boost::asio;
using Kind = ssh::client::ChannelMessage::Kind;

namespace {

std::string no_answer_text(std::uint64_t limit_seconds) {
    return "No answer within " + std::to_string(limit_seconds) + " seconds";
}

asio::awaitable<Result<std::unique_ptr<ssh::client::Channel>>> open_channel(
    const std::shared_ptr<ssh::SharedConnection>& connection) {
    auto guard = co_await connection->lock.lock();
    auto client = std::dynamic_pointer_cast<ssh::client::Client>(connection->connection);
    if (!client) co_return make_error(Errc::io, "Could not open an SSH channel: the connection is closed");
    auto opened = co_await client->open_session();
    if (!opened) co_return make_error(Errc::io, "Could not open an SSH channel: " + opened.message());
    co_return std::move(*opened);
}

// The run without a time limit; the caller races it against the deadline.
asio::awaitable<Result<HostOutput>> run_on_channel(std::shared_ptr<ssh::SharedConnection> connection,
                                                   std::string command, std::optional<std::string> input) {
    QUORV_CO_TRY(auto channel, co_await open_channel(connection));
    if (auto st = co_await channel->request_exec(std::move(command)); !st) co_return std::move(st).error();
    if (input && !input->empty()) {
        if (auto st = co_await channel->write(std::move(*input)); !st) co_return std::move(st).error();
    }
    if (auto st = co_await channel->send_eof(); !st) co_return std::move(st).error();

    std::string out;
    std::string err;
    HostOutput output;
    bool signalled = false;
    for (;;) {
        auto message = co_await channel->next_message();
        if (!message) break;
        if (message->kind == Kind::Gone) {
            // Neither a status nor a signal: the command was cut short, its output with it.
            if (!output.exit_code && !signalled) {
                const bool closed = channel->connection_closed();
                co_await channel->close();
                co_return make_error(Errc::io, ssh::client::exec_cut_text(closed));
            }
            break;
        }
        if (message->kind == Kind::ExitStatus) {
            output.exit_code = message->exit_status;
            continue;
        }
        if (message->kind == Kind::ExitSignal) {
            // As a local run that a signal ended: no exit code, which its caller reports.
            signalled = true;
            continue;
        }
        if (message->kind != Kind::Data && message->kind != Kind::ExtendedData) continue;
        if (out.size() + err.size() + message->bytes.size() > ssh::client::kExecOutputLimit) {
            co_await channel->close();
            co_return make_error(Errc::io,
                                 ssh::client::exec_output_limit_text(ssh::client::kExecOutputLimit));
        }
        (message->kind == Kind::Data ? out : err) += message->bytes;
    }
    co_await channel->close();
    output.stdout_text = text::decode_utf8_lossy(out);
    output.stderr_text = text::decode_utf8_lossy(err);
    co_return output;
}

}  // namespace

asio::awaitable<Result<HostOutput>> run_ssh_command(std::shared_ptr<ssh::SharedConnection> connection,
                                                    std::string command, std::optional<std::string> input,
                                                    std::uint64_t limit_seconds) {
    if (!connection)
        co_return make_error(Errc::io, "Could not open an SSH channel: the connection is closed");
    using Seconds = std::chrono::duration<std::uint64_t>;
    const auto most = std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::duration::max() / 2);
    auto run = run_on_channel(std::move(connection), std::move(command), std::move(input));
    if (limit_seconds >= most.count()) co_return co_await std::move(run);
    auto outcome = co_await runtime::with_deadline(std::chrono::seconds(limit_seconds), std::move(run));
    if (!outcome) co_return make_error(Errc::timeout, no_answer_text(limit_seconds));
    co_return std::move(*outcome);
}

asio::awaitable<Result<HostOutput>> run_host_command(const HostTarget& target, std::string command,
                                                     std::optional<std::string> input,
                                                     std::uint64_t limit_seconds) {
    if (target.is_local())
        co_return co_await run_local_command(std::move(command), std::move(input), limit_seconds);
    co_return co_await run_ssh_command(target.connection, std::move(command), std::move(input),
                                       limit_seconds);
}

}  // namespace quorv::container
