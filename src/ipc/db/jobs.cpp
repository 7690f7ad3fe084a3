#include "ipc/db/jobs.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "crypto/random.hpp"
#include "ipc/db/frame.hpp"
#include "runtime/spawn.hpp"

namespace quorv::ipc::db_cmd {

namespace asio = boost::asio;

namespace {

records::EventSink job_events(const std::shared_ptr<dispatch::ShellContext>& shell) {
    if (!shell) return {};
    return [shell](std::string event, std::string payload) {
        (void)shell->emitter().emit_json(event, std::move(payload));  // a page that has gone misses it
    };
}

// A job's task, started once: when the command's answer has gone to the page, or when the call
// that would carry it is dropped. The page learns the job's id from that answer and listens to
// "db-job-<id>" from then on, so an event sent before it would be lost.
class StartAfterAnswer {
  public:
    StartAfterAnswer(asio::any_io_executor executor, asio::awaitable<void> task)
        : executor_(std::move(executor)), task_(std::move(task)) {}
    StartAfterAnswer(const StartAfterAnswer&) = delete;
    StartAfterAnswer& operator=(const StartAfterAnswer&) = delete;
    ~StartAfterAnswer() { start(); }

    void start() {
        if (!task_) return;
        asio::awaitable<void> task = std::move(*task_);
        task_.reset();
        runtime::spawn_detached(executor_, std::move(task), [](std::exception_ptr) {});
    }

  private:
    asio::any_io_executor executor_;
    std::optional<asio::awaitable<void>> task_;
};

// Puts `starter` behind the call's answer: the answer goes out first, then the job starts.
void start_after_answer(dispatch::FrontendCall& call, std::shared_ptr<StartAfterAnswer> starter) {
    if (call.responder.answered()) {
        starter->start();
        return;
    }
    auto answer = std::make_shared<dispatch::CallResponder>(std::move(call.responder));
    call.responder =
        dispatch::CallResponder([answer, starter = std::move(starter)](bool resolved, std::string json) {
            if (resolved)
                answer->resolve_json(std::move(json));
            else
                answer->reject_json(std::move(json));
            starter->start();
        });
}

}  // namespace

asio::awaitable<Result<std::string>> start_db_job(dispatch::FrontendCall& call, state::AppState& state,
                                                  MakeJobWork make_work) {
    std::string id = crypto::random_uuid_v4();
    db::StopFlag flag;
    {
        auto locked = co_await database_state(state).lock();
        flag = locked->open.jobs.add(id);
    }
    std::shared_ptr<state::AppState> app = call.shell ? call.shell->app_state() : nullptr;
    if (!app) app = std::shared_ptr<state::AppState>(std::shared_ptr<void>(), &state);
    db::Job job(id, std::move(flag), job_events(call.shell));
    db::JobWork work = make_work(job);
    std::function<asio::awaitable<void>()> ended = [app, id]() -> asio::awaitable<void> {
        auto locked = co_await database_state(*app).lock();
        locked->open.jobs.remove(id);
    };
    asio::any_io_executor executor = co_await asio::this_coro::executor;
    if (call.shell) executor = call.shell->task_executor();
    start_after_answer(call, std::make_shared<StartAfterAnswer>(
                                 executor, db::run_job(std::move(job), std::move(work), std::move(ended))));
    co_return id;
}

asio::awaitable<void> stop_db_job(state::AppState& state, std::string_view job) {
    auto locked = co_await database_state(state).lock();
    (void)locked->open.jobs.stop(job);
}

}  // namespace quorv::ipc::db_cmd
