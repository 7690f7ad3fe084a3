/*
 * Runs one command in a detached coroutine and passes its result back through a queue.
 * start_local_command hands the sending half to run, which waits for run_once and turns success,
 * error or exception into one text.
 */
#include "ssh/shell/local_command_output.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <utility>

#include "core/result.hpp"
#include "runtime/blocking.hpp"
#include "runtime/runtime.hpp"
#include "ssh/proxy/local_command.hpp"

namespace quorv::ssh::shell {

namespace asio = boost::asio;

namespace {

// The result goes into the caller's `ran`, which stays empty if either way of running throws.
asio::awaitable<void> run_once(std::string command, runtime::Runtime* runtime,
                               std::optional<Result<std::string>>& ran) {
    if (runtime) {
        auto job = [command] { return proxy::run_local_command_blocking(command); };
        auto run = runtime::run_blocking(*runtime, std::move(job));
        auto result = co_await std::move(run);
        ran.emplace(std::move(result));
    } else {
        auto run = proxy::run_local_command(command);
        auto result = co_await std::move(run);
        ran.emplace(std::move(result));
    }
}

asio::awaitable<void> run(std::string command, control::QueueSender<std::string> sender,
                          runtime::Runtime* runtime) {
    std::optional<Result<std::string>> ran;
    try {
        // The coroutine is spawned detached, which discards exceptions, so a failure must become a
        // result here to reach the terminal. After this block `ran` holds a value on both paths.
        co_await run_once(command, runtime, ran);
    } catch (const std::exception& e) {
        ran.emplace(make_error(e.what()));
    }
    if (*ran)
        sender.send(std::move(**ran));
    else
        sender.send(fmt::format("LocalCommand: {}\r\n", ran->message()));
}

}  // namespace

control::QueueReceiver<std::string> start_local_command(const asio::any_io_executor& executor,
                                                        std::string command, runtime::Runtime* runtime) {
    auto [sender, receiver] = control::make_queue<std::string>();
    asio::co_spawn(executor, run(std::move(command), std::move(sender), runtime), asio::detached);
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(receiver);
}

}  // namespace quorv::ssh::shell
