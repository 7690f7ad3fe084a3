/*
 * Turns a command name and JSON arguments into a dispatcher call and brings the answer back
 * through a future, while emitted events are recorded under the context's mutex. `call` passes
 * through `call_from_page` and `invoke` to `make_call`; `call_entry` skips the lookup by name and
 * joins at `make_call`. The responder built there fulfils the promise on whatever thread answers,
 * and `wait_answer` collects it on the test's thread.
 */
#include "support/test_shell.hpp"

#include <boost/json/parse.hpp>

#include <stdexcept>

#include "ipc/dispatcher.hpp"

namespace quorv::test {

std::shared_ptr<TestShell> TestShell::create(std::shared_ptr<state::AppState> state) {
    // The constructor is private, which rules out make_shared here.
    auto shell = std::shared_ptr<TestShell>(new TestShell());
    shell->runtime_ = std::make_unique<runtime::Runtime>(2, 2);
    // The runtime must exist first, since the context keeps its executor.
    shell->context_ = std::make_shared<TestShellContext>(shell->runtime_->executor());
    shell->context_->set_app_state(std::move(state));
    return shell;
}

TestShell::~TestShell() {
    // Members are destroyed in reverse order, which would drop `context_` first; the explicit
    // reset ends the runtime while the shell still holds the context.
    runtime_.reset();
}

void TestShellContext::set_app_state(std::shared_ptr<state::AppState> state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
}

std::shared_ptr<state::AppState> TestShellContext::app_state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void TestShellContext::clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

std::uint64_t TestShellContext::page_of(std::string_view window) const {
    std::lock_guard lock(mutex_);
    // Unset pages differ from an empty map: before `set_pages` every window answers 1, but after
    // naming only "main" as 3, "main" answers 3 and any other window 0.
    if (!pages_) return 1;
    auto found = pages_->find(window);
    return found == pages_->end() ? 0 : found->second;
}

void TestShellContext::set_pages(std::map<std::string, std::uint64_t, std::less<>> pages) {
    std::lock_guard lock(mutex_);
    pages_ = std::move(pages);
}

void TestShellContext::set_app_handle(std::shared_ptr<shell::AppHandle> app) {
    std::lock_guard lock(mutex_);
    app_ = std::move(app);
}

std::shared_ptr<shell::AppHandle> TestShellContext::app_handle() const {
    std::lock_guard lock(mutex_);
    return app_;
}

dispatch::FrontendCall TestShell::make_call(std::string name, const std::string& args_json,
                                            std::string window, std::shared_ptr<dispatch::CallOrigin> origin,
                                            std::uint64_t page, std::int64_t call_id,
                                            std::promise<Answer>& promise,
                                            const std::shared_ptr<std::atomic<bool>>& answered) {
    // Shared ownership keeps the promise alive for as long as the responder is held, beyond this
    // call. The caller's promise is left without state, so its future must be taken before
    // `make_call`.
    auto shared = std::make_shared<std::promise<Answer>>(std::move(promise));
    dispatch::FrontendCall call;
    call.name = std::move(name);
    // Throws on malformed JSON and on any value that is not an object, before anything is
    // dispatched.
    call.body = boost::json::parse(args_json).as_object();
    call.args_json = dispatch::SecretText(args_json);  // as a page sends it, duplicate keys and all
    call.origin = std::move(origin);
    call.window = std::move(window);
    call.page = page;
    call.call_id = call_id;
    call.shell = context_;
    call.responder = dispatch::CallResponder([shared, answered](bool resolved, std::string json) {
        // Set before the promise is fulfilled, so whoever has received the answer also sees the
        // flag as true. Answering twice makes `set_value` throw.
        answered->store(true);
        shared->set_value(Answer{resolved, std::move(json)});
    });
    return call;
}

TestShell::Outcome TestShell::invoke(std::string name, const std::string& args_json, std::string window,
                                     std::shared_ptr<dispatch::CallOrigin> origin, std::uint64_t page,
                                     std::int64_t call_id) {
    std::promise<Answer> promise;
    Outcome out;
    out.answer = promise.get_future();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    out.found = ipc::invoke_dispatch(make_call(std::move(name), args_json, std::move(window),
                                               std::move(origin), page, call_id, promise, answered));
    // Read as soon as the dispatcher returns: true means the responder had run by then, on
    // whichever thread.
    out.answered_before_return = answered->load();
    return out;
}

Answer TestShell::call_entry(const ipc::CommandEntry& entry, const std::string& args_json) {
    std::promise<Answer> promise;
    auto answer = promise.get_future();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    ipc::dispatch_entry(
        entry, make_call(std::string(entry.name), args_json, "main", nullptr, 0, 0, promise, answered));
    return wait_answer(answer);
}

Answer TestShell::wait_answer(std::future<Answer>& answer) {
    // Bounded for a loaded machine (a key derivation beside a build): a passing call never waits it out.
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        throw std::runtime_error("command did not answer");
    }
    return answer.get();
}

Answer TestShell::call(std::string name, const std::string& args_json) {
    return call_from_page(0, std::move(name), args_json);
}

Answer TestShell::call_from_page(std::uint64_t page, std::string name, const std::string& args_json) {
    auto out = invoke(std::move(name), args_json, "main", nullptr, page);
    // Throws without waiting, which tells an unknown name apart from a command that stays silent.
    if (!out.found) throw std::runtime_error("command not found");
    return wait_answer(out.answer);
}

std::vector<RecordedEvent> TestShellContext::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

bool TestShellContext::wait_for_event(const std::string& name, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate searches everything recorded, so an event that came before the wait satisfies
    // it at once; call `clear_events` first to wait for a new one.
    return cv_.wait_for(lock, timeout, [&] {
        for (const auto& e : events_)
            if (e.name == name) return true;
        return false;
    });
}

Status TestShellContext::deliver(std::string_view window, std::string_view event, std::string payload_json) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(window), std::string(event), std::move(payload_json)});
    }
    // Notified after the lock is released, so a woken waiter does not immediately block on the
    // mutex.
    cv_.notify_all();
    return {};
}

}  // namespace quorv::test
