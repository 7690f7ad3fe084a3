#include "ipc/dispatcher.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>

#include "ipc/command_table.hpp"

namespace quorv::ipc {

namespace {

using dispatch::CommandResult;
using dispatch::FrontendCall;

void answer(FrontendCall& call, CommandResult&& result) {
    if (result) {
        call.responder.resolve_json(std::move(result.value().json));
    } else {
        call.responder.reject(result.error());
    }
}

boost::asio::awaitable<void> run_task(FrontendCall call, dispatch::TaskHandler handler) {
    CommandResult result = make_error("The command failed unexpectedly.");
    try {
        result = co_await handler(call);
    } catch (const std::exception& e) {
        result = make_error(std::string("The command failed unexpectedly: ") + e.what());
    } catch (...) {
        result = make_error("The command failed unexpectedly.");
    }
    answer(call, std::move(result));
}

}  // namespace

bool invoke_dispatch(FrontendCall call) {
    const CommandEntry* entry = find_command(call.name);
    if (entry == nullptr) return false;
    if (entry->mode == Mode::Inline) {
        CommandResult result = make_error("The command failed unexpectedly.");
        try {
            result = entry->inline_handler(call);
        } catch (const std::exception& e) {
            result = make_error(std::string("The command failed unexpectedly: ") + e.what());
        } catch (...) {
            result = make_error("The command failed unexpectedly.");
        }
        answer(call, std::move(result));
        return true;
    }
    auto executor = call.shell->task_executor();
    boost::asio::co_spawn(executor, run_task(std::move(call), entry->task_handler), boost::asio::detached);
    return true;
}

}  // namespace quorv::ipc
