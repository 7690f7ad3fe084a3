// The editor window commands: open a file in the editor window (creating it or bringing it
// forward), hand a new editor window its file, hide it, give a webview the keyboard focus, and
// ask the editor window about its unsaved edits before the program quits.
// Without windows (headless) opening one is not available, and the page shows the editor itself.
#include "desktop/call_app_handle.hpp"
#include "desktop/shell_handlers.hpp"
#include "ipc/editor/commands.hpp"
#include "ipc/editor/events.hpp"
#include "ipc/editor/pending_file.hpp"
#include "ipc/editor/quit_check.hpp"
#include "runtime/blocking.hpp"

namespace quorv::ipc::editor_cmd {

namespace {

constexpr std::string_view kEditor = desktop::kEditorWindow;

// The editor window as the quit check sees it: through the window host and the event emitter.
class WindowEditorPeer final : public EditorPeer {
  public:
    WindowEditorPeer(dispatch::FrontendCall& call, shell::WindowHost& host) : call_(call), host_(host) {}

    bool window_open() override { return host_.window_exists(kEditor); }
    std::uint64_t page() override { return call_.shell->emitter().page_of(kEditor); }
    Status send_question(const QuitQuestion& question) override {
        return call_.shell->emitter().send_to(kEditor, events::kQuitCheck, question);
    }
    boost::asio::awaitable<void> bring_forward() override {
        // Showing a window waits for the window event loop: done on the blocking pool.
        shell::WindowHost* host = &host_;
        co_await runtime::run_blocking([host] {
            (void)host->show(kEditor);
            (void)host->restore(kEditor);
            (void)host->focus(kEditor);
        });
    }
    bool asker_gone() override { return call_.origin && !call_.origin->open(); }

  private:
    dispatch::FrontendCall& call_;
    shell::WindowHost& host_;
};

}  // namespace

Task<void> editor_open_file(dispatch::FrontendCall& call, state::AppState& state, OpenFileArgs& args) {
    QUORV_CO_TRY(auto app, desktop::app_handle(call));
    auto& host = app->windows();
    if (!host.has_windows()) co_return make_error("The editor window is not available in headless mode.");
    if (host.window_exists(kEditor)) {
        // Reading the window's size waits for the window event loop: done on the blocking pool.
        co_await runtime::run_blocking([&host] {
            (void)host.show(kEditor);
            desktop::nudge_window_size(host, kEditor);
        });
        QUORV_CO_CHECK(call.shell->emitter().send(events::kOpenFile, args.file));
        (void)host.focus(kEditor);
        co_return ok_status();
    }
    {
        auto pending = co_await state.slot<PendingEditorFile>().file.lock();
        *pending = std::move(args.file);
    }
    shell::WindowSpec spec;
    spec.label = std::string(kEditor);
    spec.url = app->page_url("/?editor=true");
    spec.title = "Editor";
    spec.size = {900, 700};
    // The page draws the window's title bar (its file tabs, drag region and window buttons), as
    // the main window's does: a frame from the window manager would be a second one.
    spec.decorations = false;
    // Opening a window waits until the event loop has built it.
    Status opened = co_await runtime::run_blocking([&host, &spec] { return host.open_window(spec); });
    QUORV_CO_CHECK(std::move(opened));
    (void)host.focus(kEditor);
    co_return ok_status();
}

Task<std::optional<FileToOpen>> editor_get_pending_file(state::AppState& state) {
    std::optional<FileToOpen> taken;
    {
        auto pending = co_await state.slot<PendingEditorFile>().file.lock();
        taken.swap(*pending);
    }
    co_return taken;
}

Task<void> editor_hide_window(dispatch::FrontendCall& call) {
    QUORV_CO_TRY(auto app, desktop::app_handle(call));
    auto& host = app->windows();
    if (host.window_exists(kEditor)) QUORV_CO_CHECK(host.hide(kEditor));
    co_return ok_status();
}

Task<void> webview_refocus(dispatch::FrontendCall& call) {
    QUORV_CO_TRY(auto app, desktop::app_handle(call));
    shell::WindowHost* host = &app->windows();
    // Focusing a window on the loop moves the keyboard focus into its web content.
    co_return host->run_on_loop([host, label = call.window] { (void)host->focus(label); });
}

Task<QuitCheck> editor_quit_check(dispatch::FrontendCall& call, state::AppState& state) {
    QUORV_CO_TRY(auto app, desktop::app_handle(call));
    auto& host = app->windows();
    if (!host.has_windows()) co_return make_error("The editor window is not available in headless mode.");
    WindowEditorPeer peer(call, host);
    co_return co_await state.slot<EditorQuitQuestions>().ask(peer);
}

Status editor_quit_reply(dispatch::FrontendCall& call, state::AppState& state, QuitReplyArgs& args) {
    if (!call.window.starts_with(kEditor))
        return make_error(Errc::refused,
                          "Only the editor window answers its question about unsaved changes.");
    return state.slot<EditorQuitQuestions>().reply(args.request_id, args.state);
}

}  // namespace quorv::ipc::editor_cmd
