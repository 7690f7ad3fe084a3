// Dragging remote files out of the window. There is no desktop drag of files that do not exist
// yet, so each file is fetched first ("base64 --" over a channel of its own) into the private
// staging folder, in the layout the page uses for the files it fetches ahead; then the window
// host starts the desktop's drag of the local copies. Nothing here holds a worker thread: the
// files are written by the blocking pool and the drag's end is awaited.
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/call_app_handle.hpp"
#include "desktop/file_drag.hpp"
#include "dragout/preview_icon.hpp"
#include "dragout/staged_fetch.hpp"
#include "dragout/staging.hpp"
#include "ipc/dragout/commands.hpp"
#include "runtime/blocking.hpp"
#include "runtime/call_closer.hpp"
#include "runtime/notify.hpp"

namespace quorv::ipc::dragout_cmd {

namespace {

constexpr std::string_view kClosedText =
    "the connection was closed while it was being fetched; nothing was kept and the drag was not started.";

// The drag's outcome, handed from the event loop to the waiting command.
struct DragOutcome {
    std::mutex mutex;
    std::optional<Result<bool>> result;
    runtime::Notify ready;

    void set(Result<bool> r) {
        {
            std::lock_guard lock(mutex);
            if (!result) result.emplace(std::move(r));
        }
        ready.notify_one();
    }
    std::optional<Result<bool>> take() {
        std::lock_guard lock(mutex);
        return result;
    }
};

}  // namespace

Task<bool> dragout_start(dispatch::FrontendCall& call, state::AppState& state, DragoutStartArgs& args) {
    std::shared_ptr<ssh::SharedConnection> connection;
    std::shared_ptr<runtime::CallCloser> transfers;
    {
        auto map = co_await state.ssh_connections->lock();
        auto it = map->find(args.connectionId);
        if (it == map->end())
            co_return make_error(Errc::not_found, "Connection not found: " + args.connectionId);
        connection = it->second.connection;
        transfers = it->second.transfers;
    }
    QUORV_CO_TRY(auto app, desktop::app_handle(call));
    auto& host = app->windows();
    if (!host.has_windows()) co_return make_error(std::string(desktop::kNoFileDragText));

    auto open_staging = [] { return dragout::open_staging_folder(dragout::user_temp_folder()); };
    auto opening = runtime::run_blocking(std::move(open_staging));
    auto staging = co_await std::move(opening);
    if (!staging) co_return std::move(staging).error();

    desktop::FileDragRequest request;
    request.window = call.window;
    {
        // The fetches are among the connection's transfers: its disconnect ends them (each fetch's
        // temporary file removed) and answers once they have.
        const runtime::CallCloser::Running running = transfers->run();
        for (const auto& file : args.files) {
            auto target = co_await runtime::run_blocking(
                [&] { return dragout::staged_file_path(*staging, args.connectionId, file.path, file.name); });
            if (!target) co_return std::move(target).error();
            std::string remote_path = file.path;
            auto fetching = runtime::until_closed(
                *transfers, dragout::fetch_to_file(connection, std::move(remote_path), *target), kClosedText);
            Status fetched = co_await std::move(fetching);
            if (!fetched)
                co_return make_error("Cannot fetch " + file.name + " to drag it: " + fetched.error().message);
            request.files.push_back(target->string());
        }
    }
    auto write_icon = [] { return dragout::drag_preview_icon_file(); };
    auto writing = runtime::run_blocking(std::move(write_icon));
    auto icon = co_await std::move(writing);
    if (icon) request.icon = icon->string();

    auto outcome = std::make_shared<DragOutcome>();
    desktop::start_file_drag(host, std::move(request),
                             [outcome](Result<bool> dropped) { outcome->set(std::move(dropped)); });
    for (;;) {
        if (auto result = outcome->take()) co_return std::move(*result);
        co_await outcome->ready.notified();
    }
}

Task<std::string> drag_preview_icon() {
    auto write_icon = [] { return dragout::drag_preview_icon_file(); };
    auto writing = runtime::run_blocking(std::move(write_icon));
    auto file = co_await std::move(writing);
    if (!file) co_return std::move(file).error();
    co_return file->string();
}

}  // namespace quorv::ipc::dragout_cmd
