#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include "dispatch/arguments.hpp"
#include "ipc/vnc/commands.hpp"
#include "ipc/vnc/sessions_slot.hpp"
#include "logging/log.hpp"
#include "pwmanager/resolve.hpp"
#include "pwmanager/unlock.hpp"
#include "runtime/blocking.hpp"
#include "runtime/runtime.hpp"
#include "sessions/connect_checks.hpp"
#include "sessions/ref_slots.hpp"
#include "sessions/route_context.hpp"
#include "state/pwmanager_store.hpp"
#include "state/ssh_env.hpp"
#include "tunnel/route_port.hpp"
#include "vnc/registry.hpp"

namespace quorv::ipc::vnc_cmd {

namespace asio = boost::asio;

namespace {

bool via_ssh(const VncConnectParams& p) {
    return p.viaSessionId && !p.viaSessionId->empty();
}

// The password of the saved session's own "password" entry in the password manager. When the saved
// session goes through an SSH session, `via_context` becomes that session's route context (the
// tunnel then refuses an SSH session changed since).
asio::awaitable<Result<std::string>> password_from_manager(state::AppState& state, const VncConnectParams& p,
                                                           const std::optional<std::string>& session_id,
                                                           std::optional<std::string>& via_context) {
    sessions::SessionMatchRequest request;
    request.vault = state.vault_lock;
    request.session_id = session_id;
    request.kind = sessions::SessionKind::vnc;
    request.host = p.host;
    request.port = p.port;
    request.check_via = true;
    request.via_session_id = p.viaSessionId;
    QUORV_CO_TRY(sessions::LoadedSession loaded,
                 co_await sessions::check_connection_matches_session(request));
    if (loaded.via) via_context = sessions::session_route_context(*loaded.via);
    const sessions::SecretRef* ref = sessions::find_ref_slot(loaded.session, "password");
    if (ref == nullptr)
        co_return make_error(
            Errc::not_found,
            fmt::format("The saved session '{}' has no password manager entry any more. Reload "
                        "the session list and connect again.",
                        loaded.session.name));
    auto scope =
        pwmanager::UnlockScope::create(pwmanager::PromptReason::connect(loaded.session.name), state.prompter);
    Result<std::string> secret =
        co_await pwmanager::resolve_confirmed_secret_ref(state::pwmanager_store(state), *ref, scope);
    if (!secret) QLOG_WARN(kLogTarget, "VNC {}: {}", p.id, secret.error().message);
    co_return secret;
}

// The local port that leads to the VNC server through the saved SSH session `p.viaSessionId`.
asio::awaitable<Result<vnc::VncTunnel>> open_ssh_leg(state::AppState& state, const VncConnectParams& p,
                                                     std::optional<std::string> via_context) {
    sessions::Route route{sessions::Route::Session{*p.viaSessionId}};
    Result<std::unique_ptr<tunnel::RouteTunnel>> opened = co_await tunnel::open_tunnel_port(
        state::route_env(state), std::move(route), std::move(via_context), p.host, p.port);
    if (!opened) {
        QLOG_WARN(kLogTarget, "VNC {}: SSH leg failed: {}", p.id, opened.error().message);
        co_return std::move(opened).error();
    }
    vnc::VncTunnel tunnel;
    tunnel.local_port = (*opened)->local_port();
    tunnel.keep_alive = std::shared_ptr<tunnel::RouteTunnel>(std::move(*opened));
    co_return tunnel;
}

vnc::VncConnectParams session_params(VncConnectParams& p) {
    vnc::VncConnectParams out;
    out.id = p.id;
    out.host = p.host;
    out.port = p.port;
    out.password = std::move(p.password);
    return out;
}

Status queue(vnc::VncRegistry& registry, std::string_view id, vnc::VncCommand command) {
    return registry.send(id, std::move(command));
}

}  // namespace

Task<void> vnc_connect(dispatch::FrontendCall& call, state::AppState& state, VncConnectArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<dispatch::StreamChannel> on_frame, dispatch::channel_arg(call, "onFrame"));
    VncConnectParams& p = args.params;
    bool already_running = false;
    {
        auto registry = co_await state.slot<VncSessions>().registry.lock();
        already_running = registry->running(p.id);
    }
    std::optional<vnc::VncTunnel> tunnel;
    if (!already_running) {
        std::optional<std::string> via_context;
        if (p.passwordRef) {
            Result<std::string> secret =
                co_await password_from_manager(state, p, args.sessionId, via_context);
            if (!secret) co_return std::move(secret).error();
            p.password = std::move(*secret);
        }
        if (via_ssh(p)) {
            QUORV_CO_TRY(vnc::VncTunnel opened, co_await open_ssh_leg(state, p, std::move(via_context)));
            tunnel = std::move(opened);
        }
    }
    // The session runs on a connection loop: its reader hands every rectangle to the session's
    // loop, which on the shared workers would wake another thread and move the socket's wait to it.
    const asio::any_io_executor executor = runtime::connection_executor(co_await asio::this_coro::executor);
    auto registry = co_await state.slot<VncSessions>().registry.lock();
    registry->register_session(executor, std::move(on_frame), session_params(p), std::move(tunnel),
                               state.local_clipboard);
    co_return Status{};
}

Task<void> vnc_disconnect(state::AppState& state, VncIdArgs& args) {
    auto registry = co_await state.slot<VncSessions>().registry.lock();
    co_return registry->close(args.id);
}

Task<void> vnc_disconnect_all(state::AppState& state) {
    auto registry = co_await state.slot<VncSessions>().registry.lock();
    registry->close_all();
    co_return Status{};
}

Task<void> vnc_ack(state::AppState& state, VncIdArgs& args) {
    auto registry = co_await state.slot<VncSessions>().registry.lock();
    co_return registry->ack(args.id);
}

Task<void> vnc_mouse(state::AppState& state, VncMouseArgs& args) {
    std::optional<vnc::MouseAction> action = vnc::mouse_action_of(args.action);
    if (!action) co_return make_error(Errc::invalid_argument, "unknown mouse action " + args.action);
    if (args.button > 2)
        co_return make_error(Errc::invalid_argument, fmt::format("unknown mouse button {}", args.button));
    vnc::MouseInput input;
    input.x = args.x;
    input.y = args.y;
    input.delta = args.delta;
    input.button = args.button;
    input.action = *action;
    auto registry = co_await state.slot<VncSessions>().registry.lock();
    co_return queue(*registry, args.id, input);
}

Task<void> vnc_key(state::AppState& state, VncKeyArgs& args) {
    auto registry = co_await state.slot<VncSessions>().registry.lock();
    co_return queue(*registry, args.id, vnc::KeyInput{args.keysym, args.down});
}

Task<void> vnc_resize(state::AppState& state, VncResizeArgs& args) {
    auto registry = co_await state.slot<VncSessions>().registry.lock();
    co_return queue(*registry, args.id, vnc::ResizeInput{args.width, args.height});
}

Task<void> vnc_clipboard_sync(state::AppState& state, VncIdArgs& args) {
    // Read before the id is looked at; the clipboard may block until the window's loop answers.
    // Held here, borrowed by the job (GCC 12 destroys a coroutine's prvalue argument twice, so the
    // lambda owns nothing).
    const std::shared_ptr<platform::LocalClipboard> clipboard = state.local_clipboard;
    if (!clipboard) co_return Status{};
    platform::LocalClipboard& board = *clipboard;
    Result<std::string> text = co_await runtime::run_blocking([&board] { return board.read_text(); });
    if (!text) co_return Status{};  // no text on the clipboard (or none at all): nothing to send
    auto registry = co_await state.slot<VncSessions>().registry.lock();
    co_return queue(*registry, args.id, vnc::ClipboardInput{std::move(*text)});
}

}  // namespace quorv::ipc::vnc_cmd
