#include "ipc/dispatcher.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>
#include <memory>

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
    // The call's place goes to the next one its page queued.
    if (auto origin = std::move(call.origin)) origin->finished();
}

void start_task(FrontendCall call, dispatch::TaskHandler handler) {
    auto executor = call.shell->task_executor();
    boost::asio::co_spawn(executor, run_task(std::move(call), handler), boost::asio::detached);
}

}  // namespace

bool invoke_dispatch(FrontendCall call) {
    const CommandEntry* entry = find_command(call.name);
    if (entry == nullptr) return false;
    call.changes_nothing = entry->effect == Effect::changes_nothing;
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
    if (!call.origin) {
        start_task(std::move(call), entry->task_handler);
        return true;
    }
    // Calls beyond the page's running limit wait in order for a place.
    auto origin = call.origin;
    auto held = std::make_shared<FrontendCall>(std::move(call));
    origin->admit([held, handler = entry->task_handler] { start_task(std::move(*held), handler); });
    return true;
}

}  // namespace quorv::ipc
