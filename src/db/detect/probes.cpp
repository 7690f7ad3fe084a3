/*
 * Supplies the callables that detection awaits: two that run the listing and two that probe a
 * port, each pair with one form over SSH and one local. The probes answer on two levels: no value
 * means the port did not open, while an empty string means it opened but sent nothing in time. The
 * SSH forms share ownership of the connection handle through their closures.
 */
#include "db/detect/probes.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>

#include <array>
#include <chrono>
#include <utility>

#include "process/capture.hpp"
#include "process/environment.hpp"
#include "runtime/deadline.hpp"
#include "runtime/use_tuple.hpp"
#include "ssh/client/client.hpp"
#include "ssh/client/exec.hpp"

namespace quorv::db {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr std::size_t kGreetingBytes = 256;

// The handle is taken by value, so the coroutine's frame keeps the connection alive while it is
// suspended.
asio::awaitable<std::optional<std::string>> probe_through(std::shared_ptr<ssh::SharedConnection> handle,
                                                          std::string host, std::uint16_t port) {
    auto client = std::dynamic_pointer_cast<ssh::client::Client>(handle->connection);
    // The cast gives null when the connection is not a Client, which counts as a port not found.
    if (!client || client->is_closed()) co_return std::nullopt;
    std::optional<Result<std::unique_ptr<ssh::client::Channel>>> opened;
    {
        // The guard ends with this block, so other users of the connection need not wait while the
        // greeting is read.
        auto guard = co_await handle->lock.lock();
        opened = co_await runtime::with_deadline(
            1500ms, client->open_direct_tcpip(std::move(host), port, "127.0.0.1", 0));
    }
    // The outer optional is empty when the deadline passed, the inner result holds an error when
    // the open failed.
    if (!opened || !*opened) co_return std::nullopt;
    auto& channel = **opened;
    std::string greeting;
    auto message = co_await channel->next_message(400ms, kGreetingBytes);
    // PostgreSQL and Redis wait for the client to speak first, so no message is normal here and
    // the port still counts as open.
    if (message && message->kind == ssh::client::ChannelMessage::Kind::Data)
        greeting = std::move(message->bytes);
    co_await channel->close();
    co_return greeting;
}

asio::awaitable<std::optional<std::string>> probe_directly(std::string host, std::uint16_t port) {
    boost::system::error_code ec;
    // Only numeric addresses are accepted; a host name is not resolved and gives no value.
    const auto address = asio::ip::make_address(host, ec);
    if (ec) co_return std::nullopt;
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
    auto connected = co_await runtime::with_deadline(
        300ms, socket.async_connect(asio::ip::tcp::endpoint(address, port), runtime::kUseTuple));
    if (!connected || std::get<0>(*connected)) co_return std::nullopt;
    std::array<char, kGreetingBytes> buffer{};
    auto read = co_await runtime::with_deadline(
        300ms, socket.async_read_some(asio::buffer(buffer), runtime::kUseTuple));
    std::string greeting;
    // Assigned by byte count, because a MySQL greeting holds zero bytes that would end a C string
    // early.
    if (read && !std::get<0>(*read)) greeting.assign(buffer.data(), std::get<1>(*read));
    co_return greeting;
}

}  // namespace

RemoteRun ssh_remote_run(std::shared_ptr<ssh::SharedConnection> handle) {
    // This lambda is itself a coroutine, and its captured handle lives in the closure, not in the
    // coroutine's frame. The RemoteRun must therefore outlive the awaited call.
    return [handle = std::move(handle)](std::string command) -> asio::awaitable<Result<std::string>> {
        co_return co_await ssh::client::exec_command(handle, std::move(command));
    };
}

PortProbe ssh_port_probe(std::shared_ptr<ssh::SharedConnection> handle) {
    // Not a coroutine: the handle is copied into the frame of probe_through, so the returned
    // awaitable does not depend on the closure.
    return [handle = std::move(handle)](std::string host, std::uint16_t port) {
        return probe_through(handle, std::move(host), port);
    };
}

PortProbe local_port_probe() {
    return [](std::string host, std::uint16_t port) { return probe_directly(std::move(host), port); };
}

RemoteRun local_run() {
    return [](std::string command) -> asio::awaitable<Result<std::string>> {
        process::ChildSpec spec{"/bin/sh", {"-c", std::move(command)}, process::current_environment()};
        process::CaptureResult run = co_await process::run_captured(
            std::move(spec), std::chrono::duration_cast<std::chrono::milliseconds>(kLocalListingLimit));
        if (auto* failed = std::get_if<process::RunFailure>(&run))
            co_return make_error(failed->timed_out ? Errc::timeout : Errc::unavailable, failed->message);
        std::string out = std::move(std::get<process::Captured>(run).out);
        // The cut falls at a byte count, 4194304, so the last line kept may be incomplete.
        if (out.size() > kMaxListingBytes) out.resize(kMaxListingBytes);
        co_return out;
    };
}

}  // namespace quorv::db
