#include <fmt/format.h>

#include "dispatch/arguments.hpp"
#include "ipc/rdp/commands.hpp"
#include "ipc/rdp/start.hpp"
#include "logging/log.hpp"
#include "pwmanager/resolve.hpp"
#include "pwmanager/unlock.hpp"
#include "rdp/input_events.hpp"
#include "rdp/registry.hpp"
#include "runtime/blocking.hpp"
#include "sessions/connect_checks.hpp"
#include "sessions/ref_slots.hpp"
#include "state/pwmanager_store.hpp"

namespace quorv::ipc::rdp_cmd {

namespace asio = boost::asio;

namespace {

// How long closing every session waits for their threads.
constexpr std::chrono::milliseconds kThreadsEndLimit{10000};

// The password of the saved session's "password" reference, resolved inside one unlock scope.
asio::awaitable<Result<std::string>> saved_session_password(state::AppState& state,
                                                            const RdpConnectArgs& args) {
    const auto& p = args.params;
    sessions::SessionMatchRequest request;
    request.vault = state.vault_lock;
    request.session_id = args.sessionId;
    request.kind = sessions::SessionKind::rdp;
    request.host = p.host;
    request.port = p.port;
    request.username = p.username;
    auto loaded = co_await sessions::check_connection_matches_session(std::move(request));
    if (!loaded) co_return std::move(loaded).error();
    const sessions::SessionConfig& saved = loaded->session;
    const sessions::SecretRef* ref = sessions::find_ref_slot(saved, "password");
    if (!ref) {
        co_return make_error(
            Errc::not_found,
            fmt::format("The saved session '{}' has no password manager entry any more. Reload the "
                        "session list and connect again.",
                        saved.name));
    }
    auto scope = pwmanager::UnlockScope::create(pwmanager::PromptReason::connect(saved.name), state.prompter);
    auto password =
        co_await pwmanager::resolve_confirmed_secret_ref(state::pwmanager_store(state), *ref, scope);
    if (!password) QLOG_WARN(kLogTarget, "RDP {}: {}", p.id, password.message());
    co_return password;
}

Status input(const rdp::RdpRegistry& registry, const std::string& id, rdp::FastPathEvent event) {
    return rdp::send_rdp_input(registry, id, event);
}

}  // namespace

asio::awaitable<Status> rdp_connect(dispatch::FrontendCall& call, state::AppState& state,
                                    RdpConnectArgs& args) {
    auto on_frame = dispatch::channel_arg(call, "onFrame");
    if (!on_frame) co_return std::move(on_frame).error();
    const std::string id = args.params.id;
    if (args.params.passwordRef) {
        bool running = false;
        {
            auto registry = co_await state.rdp_sessions->lock();
            auto it = registry->sessions.find(id);
            running = it != registry->sessions.end() && it->second.running();
        }
        if (!running) {
            auto password = co_await saved_session_password(state, args);
            if (!password) co_return std::move(password).error();
            args.params.password = std::move(*password);
        }
    }
    auto shell = call.shell;
    auto app = shell ? shell->app_state() : nullptr;
    if (!shell || !app) co_return make_error(Errc::unavailable, "the application is not ready");
    auto registry = co_await state.rdp_sessions->lock();
    Status started = start_rdp_session(*registry, shell, app, std::move(args.params), std::move(*on_frame));
    if (!started) QLOG_WARN(kLogTarget, "RDP {}: connect rejected: {}", id, started.message());
    co_return started;
}

asio::awaitable<Status> rdp_mouse(state::AppState& state, RdpMouseArgs& args) {
    auto event = rdp::pointer_event(args.x, args.y, args.action, args.button, args.delta);
    if (!event) co_return std::move(event).error();
    auto registry = co_await state.rdp_sessions->lock();
    co_return input(*registry, args.id, *event);
}

asio::awaitable<Status> rdp_key(state::AppState& state, RdpKeyArgs& args) {
    auto registry = co_await state.rdp_sessions->lock();
    co_return input(*registry, args.id, rdp::key_event(args.scancode, args.extended, args.release));
}

asio::awaitable<Status> rdp_unicode(state::AppState& state, RdpUnicodeArgs& args) {
    auto registry = co_await state.rdp_sessions->lock();
    co_return input(*registry, args.id, rdp::unicode_event(args.code, args.release));
}

asio::awaitable<Status> rdp_touch(state::AppState& state, RdpTouchArgs& args) {
    if (args.contacts.size() > quorv::rdp::touch::kMaxTouchContacts)
        co_return make_error(Errc::invalid_argument, fmt::format("A touch frame holds at most {} contacts.",
                                                                 quorv::rdp::touch::kMaxTouchContacts));
    quorv::rdp::touch::Frame frame;
    for (const auto& c : args.contacts) {
        auto contact = rdp::touch_contact(c.contactId, c.x, c.y, c.action);
        if (!contact) co_return std::move(contact).error();
        frame.contacts.push_back(*contact);
    }
    auto registry = co_await state.rdp_sessions->lock();
    co_return rdp::send_rdp_touch(*registry, args.id, std::move(frame));
}

asio::awaitable<Status> rdp_ack(state::AppState& state, RdpAckArgs& args) {
    auto registry = co_await state.rdp_sessions->lock();
    co_return rdp::ack_rdp_frame(*registry, args.id, args.refresh.value_or(false));
}

asio::awaitable<Status> rdp_resize(state::AppState& state, RdpResizeArgs& args) {
    auto registry = co_await state.rdp_sessions->lock();
    co_return rdp::resize_rdp_session(*registry, args.id, args.width, args.height);
}

asio::awaitable<Status> rdp_clipboard_sync(state::AppState& state, RdpIdArgs& args) {
    auto registry = co_await state.rdp_sessions->lock();
    co_return rdp::request_rdp_clipboard_sync(*registry, args.id);
}

asio::awaitable<Status> rdp_disconnect(state::AppState& state, RdpIdArgs& args) {
    auto registry = co_await state.rdp_sessions->lock();
    co_return rdp::disconnect_rdp_session(*registry, args.id);
}

asio::awaitable<Status> rdp_disconnect_all(state::AppState& state) {
    rdp::SessionThreadEnds ends;
    {
        auto registry = co_await state.rdp_sessions->lock();
        ends = rdp::close_all_rdp_sessions(*registry);
    }
    // The answer comes once the sessions' threads have ended (a stop ends them promptly), so that
    // nothing of theirs outlives an application closing after it.
    auto waiting =
        runtime::run_blocking([&ends] { return rdp::wait_for_session_threads(ends, kThreadsEndLimit); });
    if (!co_await std::move(waiting))
        QLOG_WARN(kLogTarget, "RDP: a session thread was still running after the stop");
    co_return ok_status();
}

}  // namespace quorv::ipc::rdp_cmd
