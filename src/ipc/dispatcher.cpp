#include "ipc/dispatcher.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <exception>
#include <memory>
#include <string>
#include <variant>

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

boost::asio::awaitable<void> run_task(FrontendCall call, dispatch::TaskHandler handler, std::string stream) {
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
    if (auto origin = std::move(call.origin)) origin->finished(stream);
}

void start_task(FrontendCall call, dispatch::TaskHandler handler, std::string stream = {}) {
    auto executor = call.shell->task_executor();
    boost::asio::co_spawn(executor, run_task(std::move(call), handler, std::move(stream)),
                          boost::asio::detached);
}

// The key of the stream a call feeds: its kind and the named argument's value. Empty for calls
// that feed no stream, or whose argument is missing (they fail on their own when read).
std::string stream_key(const CommandEntry& entry, const FrontendCall& call) {
    if (entry.order.stream.empty()) return {};
    const auto* object = std::get_if<boost::json::object>(&call.body);
    const boost::json::value* named = object == nullptr ? nullptr : object->if_contains(entry.order.by);
    if (named == nullptr) return {};
    std::string key(entry.order.stream);
    key += '\n';
    key += named->is_string() ? std::string(named->get_string()) : boost::json::serialize(*named);
    return key;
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
    std::string stream = stream_key(*entry, call);
    auto held = std::make_shared<FrontendCall>(std::move(call));
    origin->admit(stream, [held, handler = entry->task_handler, stream] {
        start_task(std::move(*held), handler, stream);
    });
    return true;
}

}  // namespace quorv::ipc
