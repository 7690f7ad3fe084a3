#include "ipc/dispatcher.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "dispatch/origin.hpp"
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

// `placed`: the call was admitted by its page (took a place, or its stream's turn) and reports its end.
boost::asio::awaitable<void> run_task(FrontendCall call, dispatch::TaskHandler handler, std::string stream,
                                      bool placed) {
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
    if (auto origin = std::move(call.origin); origin && placed) origin->finished(stream);
}

// "This page has 4096 calls waiting; `session_list` was not run."
std::string refused_text(std::string_view name) {
    return "This page has " + std::to_string(dispatch::CallOrigin::kWaitingLimit) + " calls waiting; `" +
           std::string(name) + "` was not run.";
}

void start_task(FrontendCall call, dispatch::TaskHandler handler, bool placed, std::string stream = {}) {
    auto executor = call.shell->task_executor();
    boost::asio::co_spawn(executor, run_task(std::move(call), handler, std::move(stream), placed),
                          boost::asio::detached);
}

// A call the page may cancel: its answer goes through here, so that whichever of the body and the
// page's cancel comes first answers, and its place is given back once, by whichever comes first.
struct Cancellable {
    explicit Cancellable(boost::asio::any_io_executor executor)
        : strand(boost::asio::make_strand(executor)) {}

    std::mutex mutex;
    dispatch::CallResponder answer;
    bool started = false;
    bool place_freed = false;
    // Asks the running body to stop; emitted on the body's strand only.
    boost::asio::cancellation_signal signal;
    boost::asio::strand<boost::asio::any_io_executor> strand;
};

// Gives the call's place back unless the other side has.
void free_place(Cancellable& c, dispatch::CallOrigin& origin, const std::string& stream) {
    {
        std::lock_guard lock(c.mutex);
        if (c.place_freed) return;
        c.place_freed = true;
    }
    origin.finished(stream);
}

boost::asio::awaitable<void> run_cancellable(FrontendCall call, dispatch::TaskHandler handler,
                                             std::string stream, std::shared_ptr<Cancellable> c) {
    CommandResult result = make_error("The command failed unexpectedly.");
    try {
        result = co_await handler(call);
    } catch (const std::exception& e) {
        result = make_error(std::string("The command failed unexpectedly: ") + e.what());
    } catch (...) {
        result = make_error("The command failed unexpectedly.");
    }
    answer(call, std::move(result));  // dropped when the page cancelled first
    auto origin = std::move(call.origin);
    origin->forget_cancel(call.call_id);
    free_place(*c, *origin, stream);
}

// The page cancelled: answer now and free the place; a running body is asked to stop.
void cancel_call(const std::shared_ptr<Cancellable>& c, dispatch::CallOrigin& origin,
                 const std::string& stream) {
    bool running = false;
    {
        std::lock_guard lock(c->mutex);
        if (c->answer.answered()) return;
        c->answer.reject("Cancelled.");
        running = c->started;
    }
    if (!running) return;  // it frees its place as soon as it gets one
    free_place(*c, origin, stream);
    boost::asio::post(c->strand, [c] { c->signal.emit(boost::asio::cancellation_type::terminal); });
}

void admit_cancellable(FrontendCall call, const CommandEntry& entry, std::string stream) {
    auto origin = call.origin;
    auto c = std::make_shared<Cancellable>(call.shell->task_executor());
    c->answer = std::move(call.responder);
    call.responder = dispatch::CallResponder([c](bool resolved, std::string json) {
        std::lock_guard lock(c->mutex);
        if (resolved)
            c->answer.resolve_json(std::move(json));
        else
            c->answer.reject_json(std::move(json));
    });
    const std::int64_t id = call.call_id;
    std::weak_ptr<dispatch::CallOrigin> page = origin;
    origin->on_cancel(id, [c, page, stream] {
        if (auto o = page.lock()) cancel_call(c, *o, stream);
    });
    auto held = std::make_shared<FrontendCall>(std::move(call));
    const bool admitted = origin->admit(stream, [held, handler = entry.task_handler, stream, c] {
        std::unique_lock lock(c->mutex);
        if (c->answer.answered()) {
            // Cancelled while it waited: the place it was given goes on at once.
            c->place_freed = true;
            lock.unlock();
            auto origin = std::move(held->origin);
            origin->forget_cancel(held->call_id);
            origin->finished(stream);
            return;
        }
        c->started = true;
        // Posted to the call's strand under the lock: a cancel that follows posts its emit there
        // after this, so it comes once the slot is bound. Not spawned here: on a worker the spawn
        // would run the body at once, and a body that answers without waiting would take the
        // lock this thread holds.
        boost::asio::post(c->strand, [held, handler, stream, c] {
            boost::asio::co_spawn(
                c->strand, run_cancellable(std::move(*held), handler, stream, c),
                boost::asio::bind_cancellation_slot(c->signal.slot(), boost::asio::detached));
        });
    });
    if (admitted) return;
    origin->forget_cancel(id);
    std::lock_guard lock(c->mutex);
    if (!c->answer.answered()) c->answer.reject(refused_text(entry.name));
}

// The key of the stream a call feeds: its kind and the named argument's value; else the key of the
// peer it names. Empty for calls that feed no stream and name no peer, or whose argument is
// missing (they fail on their own when read).
std::string stream_key(const CommandEntry& entry, const FrontendCall& call) {
    const auto* object = std::get_if<boost::json::object>(&call.body);
    if (entry.order.stream.empty()) {
        // A call that names its peer takes that peer's places: the command's area and the name.
        const boost::json::value* peer =
            entry.peer.empty() || object == nullptr ? nullptr : object->if_contains(entry.peer);
        if (peer == nullptr || !peer->is_string()) return {};
        std::string area(entry.name.substr(0, entry.name.find('_')));
        area += '\n';
        area += peer->get_string();
        return dispatch::CallOrigin::peer_key(area);
    }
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
    dispatch_entry(*entry, std::move(call));
    return true;
}

void dispatch_entry(const CommandEntry& entry, FrontendCall call) {
    call.changes_nothing = entry.effect == Effect::changes_nothing;
    if (entry.mode == Mode::Inline) {
        CommandResult result = make_error("The command failed unexpectedly.");
        try {
            result = entry.inline_handler(call);
        } catch (const std::exception& e) {
            result = make_error(std::string("The command failed unexpectedly: ") + e.what());
        } catch (...) {
            result = make_error("The command failed unexpectedly.");
        }
        answer(call, std::move(result));
        return;
    }
    if (!call.origin) {
        start_task(std::move(call), entry.task_handler, false);
        return;
    }
    // Calls beyond the page's running limit wait in order for a place. A quick call takes a place
    // of the page's quick calls: it never waits behind calls that wait on a peer, and one page's
    // burst of them holds at most that many turns of the state they share with other pages.
    std::string stream =
        entry.lane == Lane::quick ? dispatch::CallOrigin::quick_key() : stream_key(entry, call);
    if (entry.cancel != Cancel::no && call.call_id != 0) {
        admit_cancellable(std::move(call), entry, std::move(stream));
        return;
    }
    auto origin = call.origin;
    auto held = std::make_shared<FrontendCall>(std::move(call));
    if (!origin->admit(stream, [held, handler = entry.task_handler, stream] {
            start_task(std::move(*held), handler, true, stream);
        }))
        held->responder.reject(refused_text(entry.name));
}

}  // namespace quorv::ipc
