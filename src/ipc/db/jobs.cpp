#include "ipc/db/jobs.hpp"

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
    runtime::spawn_detached(executor, db::run_job(std::move(job), std::move(work), std::move(ended)),
                            [](std::exception_ptr) {});
    co_return id;
}

asio::awaitable<void> stop_db_job(state::AppState& state, std::string_view job) {
    auto locked = co_await database_state(state).lock();
    (void)locked->open.jobs.stop(job);
}

}  // namespace quorv::ipc::db_cmd
