// The editor window commands: open a file in the editor window (creating it or bringing it
// forward), hand a new editor window its file, hide it, and give a webview the keyboard focus.
#include <boost/json/serialize.hpp>

#include "desktop/app_handle.hpp"
#include "desktop/shell_handlers.hpp"
#include "dispatch/arguments.hpp"
#include "ipc/handlers.hpp"
#include "runtime/blocking.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc {

using dispatch::CommandResult;
using dispatch::FrontendCall;

namespace {
constexpr std::string_view kEditor = desktop::kEditorWindow;
}

boost::asio::awaitable<CommandResult> editor_open_file(FrontendCall& call) {
    QUORV_CO_TRY(const boost::json::value* file, dispatch::find_argument(call, "file", true));
    QUORV_CO_TRY(auto app, desktop::app_handle(call));
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto& host = app->windows();
    if (host.window_exists(kEditor)) {
        // Reading the window's size waits for the window event loop: done on the blocking pool.
        co_await runtime::run_blocking([&host] {
            (void)host.show(kEditor);
            desktop::nudge_window_size(host, kEditor);
        });
        QUORV_CO_CHECK(call.shell->emitter().emit_json("editor-open-file", boost::json::serialize(*file)));
        (void)host.focus(kEditor);
        co_return dispatch::reply_null();
    }
    {
        auto pending = co_await state->pending_editor_file->lock();
        *pending = *file;
    }
    shell::WindowSpec spec;
    spec.label = std::string(kEditor);
    spec.url = app->page_url("/?editor=true");
    spec.title = "Editor";
    spec.size = {900, 700};
    // Opening a window waits until the event loop has built it.
    Status opened = co_await runtime::run_blocking([&host, &spec] { return host.open_window(spec); });
    QUORV_CO_CHECK(std::move(opened));
    (void)host.focus(kEditor);
    co_return dispatch::reply_null();
}

boost::asio::awaitable<CommandResult> editor_get_pending_file(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    std::optional<boost::json::value> taken;
    {
        auto pending = co_await state->pending_editor_file->lock();
        taken.swap(*pending);
    }
    co_return dispatch::Reply{taken ? boost::json::serialize(*taken) : std::string("null")};
}

boost::asio::awaitable<CommandResult> editor_hide_window(FrontendCall& call) {
    QUORV_CO_TRY(auto app, desktop::app_handle(call));
    auto& host = app->windows();
    if (host.window_exists(kEditor)) QUORV_CO_CHECK(host.hide(kEditor));
    co_return dispatch::reply_null();
}

boost::asio::awaitable<CommandResult> webview_refocus(FrontendCall& call) {
    QUORV_CO_TRY(auto app, desktop::app_handle(call));
    shell::WindowHost* host = &app->windows();
    // Focusing a window on the loop moves the keyboard focus into its web content.
    QUORV_CO_CHECK(host->run_on_loop([host, label = call.window] { (void)host->focus(label); }));
    co_return dispatch::reply_null();
}

}  // namespace quorv::ipc
