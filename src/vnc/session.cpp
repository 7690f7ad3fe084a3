#include "vnc/session.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <iterator>
#include <utility>
#include <variant>

#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/deadline.hpp"
#include "runtime/spawn.hpp"
#include "vnc/events.hpp"
#include "vnc/last_clipboard.hpp"
#include "vnc/rfb/client.hpp"
#include "vnc/rfb/connect.hpp"
#include "vnc/rfb/errors.hpp"
#include "vnc/rfb/jpeg.hpp"

namespace quorv::vnc {

namespace {

namespace asio = boost::asio;
using SteadyClock = std::chrono::steady_clock;
// The reader applied what changes the picture to the frame state; `end` when that ended the session.
struct FrameChanged {
    std::optional<std::string> end;
};
// What the reader hands the loop: a server event that is the loop's (clipboard text, a bell, a
// failure), or word that the frame state changed.
using EventItem = std::variant<Result<rfb::ServerEvent>, FrameChanged>;
using EventChannel = runtime::Channel<EventItem>;

constexpr std::string_view kPanelGone = "the panel is gone";
constexpr std::string_view kClosed = "closed";

struct TickDue {};
struct Acked {};
struct FlushDue {};
// What woke the loop, one alternative per source in the order they are served.
using Wake = std::variant<std::optional<VncCommand>, std::optional<EventItem>, TickDue, Acked, FlushDue>;

// When the task ends, however it ends: the receiving side is gone (later commands are refused as
// "channel closed") and the task counts as finished.
struct FinishMark {
    explicit FinishMark(VncSessionLink& l) : link(l) {}
    VncSessionLink& link;
    FinishMark(const FinishMark&) = delete;
    FinishMark& operator=(const FinishMark&) = delete;
    ~FinishMark() {
        link.commands.close();
        link.finished = true;
    }
};

struct LoopState {
    // Shared with the event reader, which paints into it on the same strand.
    std::shared_ptr<frames::FrameState> frame = std::make_shared<frames::FrameState>();
    LastClipboard clipboard;  // shared by both directions
    std::uint8_t held = 0;
    SteadyClock::time_point next_tick;
    std::optional<SteadyClock::time_point> flush_deadline;
    bool wait_ack = false;
    std::deque<Wake> pending;  // sources that woke together, served in their order before any other
};

void wipe(std::string& text) {
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

std::string ended(const Error& error) {
    return "connection ended: " + error.message;
}

asio::awaitable<void> sleep_until(SteadyClock::time_point at) {
    asio::steady_timer timer(co_await asio::this_coro::executor, at);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<Wake> wait_command(runtime::Channel<VncCommand>& commands) {
    std::optional<VncCommand> command = co_await commands.receive();
    co_return Wake(std::in_place_index<0>, std::move(command));
}
asio::awaitable<Wake> wait_event(EventChannel& events) {
    std::optional<EventItem> event = co_await events.receive();
    co_return Wake(std::in_place_index<1>, std::move(event));
}
asio::awaitable<Wake> wait_tick(SteadyClock::time_point at) {
    co_await sleep_until(at);
    co_return Wake(TickDue{});
}
asio::awaitable<Wake> wait_ack(runtime::Notify& wake) {
    co_await wake.notified();
    co_return Wake(Acked{});
}
asio::awaitable<Wake> wait_flush(SteadyClock::time_point at) {
    co_await sleep_until(at);
    co_return Wake(FlushDue{});
}

asio::awaitable<void> resize_vnc_desktop(std::shared_ptr<rfb::Client> client, std::string id,
                                         std::uint16_t width, std::uint16_t height) {
    Result<rfb::DesktopSize> done = co_await client->resize(width, height, SteadyClock::now() + kResizeLimit);
    if (done)
        QLOG_INFO(kSessionLogTarget, "VNC {}: desktop resized to {}x{}", id, done->width, done->height);
    else
        QLOG_INFO(kSessionLogTarget, "VNC {}: resize to {}x{} not done: {}", id, width, height,
                  done.error().message);
}

// The server's clipboard text onto the desktop clipboard, unless it is the last text already. The
// clipboard's calls may block (a window's clipboard answers on its own loop): they run on the
// blocking pool. A failure is only logged.
asio::awaitable<void> take_server_clipboard(const VncSessionEnv& env, const std::string& id, LoopState& s,
                                            std::string text) {
    if (!s.clipboard.from_server(text)) co_return;
    // Held here; the job only borrows it. GCC 12 destroys a coroutine's prvalue argument twice, so
    // neither a lambda with owning captures nor a co_await inside a conditional expression.
    const std::shared_ptr<platform::LocalClipboard> clipboard = env.clipboard;
    Status written = make_error(Errc::unavailable, "no clipboard on this host");
    if (clipboard) {
        platform::LocalClipboard& board = *clipboard;
        written = co_await runtime::run_blocking([&board, &text] { return board.write_text(text); });
    }
    if (!written)
        QLOG_DEBUG(kSessionLogTarget, "VNC {}: could not set the clipboard: {}", id, written.error().message);
}

// One server event into the frame state (the clipboard text is take_server_clipboard's); a reason
// when it ends the session.
std::optional<std::string> apply_vnc_event(const std::string& id, frames::FrameState& frame,
                                           rfb::ServerEvent& event) {
    if (auto* size = std::get_if<rfb::DesktopSize>(&event)) {
        Status resized = frame.resize_frame_buffer(size->width, size->height);
        if (!resized) return resized.error().message;
    } else if (auto* raw = std::get_if<rfb::RawRect>(&event)) {
        frame.chunk_frame_rows(raw->x, raw->y, raw->width, raw->height, raw->pixels);
    } else if (auto* copy = std::get_if<rfb::CopyRect>(&event)) {
        frame.copy_frame_rows(copy->x, copy->y, copy->src_x, copy->src_y, copy->width, copy->height);
    } else if (auto* jpeg = std::get_if<rfb::JpegRect>(&event)) {
        Result<rfb::Bytes> pixels = rfb::decode_jpeg_rect(jpeg->width, jpeg->height, jpeg->data);
        if (!pixels)
            QLOG_DEBUG(kSessionLogTarget, "VNC {}: skipped a JPEG rectangle: {}", id, pixels.error().message);
        else
            frame.chunk_frame_rows(jpeg->x, jpeg->y, jpeg->width, jpeg->height, *pixels);
    } else if (auto* cursor = std::get_if<rfb::CursorShape>(&event)) {
        if (cursor->width != 0 && cursor->height != 0 && !cursor->pixels.empty()) {
            auto image = std::make_shared<frames::PointerImage>();
            image->width = cursor->width;
            image->height = cursor->height;
            image->hotspot_x = cursor->hotspot_x;
            image->hotspot_y = cursor->hotspot_y;
            image->pixels = std::move(cursor->pixels);
            frame.set_pointer_shape(std::shared_ptr<const frames::PointerImage>(std::move(image)));
        } else {
            frame.set_pointer_shape(frames::PointerHidden{});
        }
    } else if (auto* error = std::get_if<rfb::ErrorEvent>(&event)) {
        return error->text;
    }
    return std::nullopt;  // a bell, rows already written, or anything else: nothing to do
}

bool changes_picture(const rfb::ServerEvent& event) {
    return std::holds_alternative<rfb::DesktopSize>(event) || std::holds_alternative<rfb::RawRect>(event) ||
           std::holds_alternative<rfb::CopyRect>(event) || std::holds_alternative<rfb::JpegRect>(event) ||
           std::holds_alternative<rfb::CursorShape>(event) || std::holds_alternative<rfb::RowsWritten>(event);
}

// The server's events, read on the session's strand. What changes the picture is applied to the
// frame state here, in the server's order, pixel rows straight from the received or decoded bytes
// (no copy of a rectangle is held on the way); the loop is only told that the state changed. The
// rest goes to the loop as it came.
asio::awaitable<void> read_events(std::shared_ptr<rfb::Client> client, std::shared_ptr<EventChannel> events,
                                  std::shared_ptr<frames::FrameState> frame, std::string id) {
    client->set_row_sink([frame](std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                                 std::span<const std::uint8_t> rows, rfb::RowPixels pixels) {
        if (pixels == rfb::RowPixels::rgb)
            frame->chunk_frame_rows_rgb(x, y, width, height, rows);
        else
            frame->chunk_frame_rows(x, y, width, height, rows);
    });
    for (;;) {
        Result<rfb::ServerEvent> got = co_await client->next_event();
        bool last = !got || std::holds_alternative<rfb::ErrorEvent>(*got);
        EventItem item(std::in_place_index<0>, std::move(got));
        if (auto& event = std::get<0>(item); event && changes_picture(*event)) {
            std::optional<std::string> end = apply_vnc_event(id, *frame, *event);
            last = end.has_value();
            item.emplace<1>(FrameChanged{std::move(end)});
        }
        if (!co_await events->send(std::move(item)) || last) co_return;
    }
}

// One panel command; a reason when it ends the session.
asio::awaitable<std::optional<std::string>> handle_command(const std::shared_ptr<rfb::Client>& client,
                                                           const std::string& id, LoopState& s,
                                                           VncCommand& command) {
    if (auto* key = std::get_if<KeyInput>(&command)) {
        Status sent = co_await client->send_key(key->keysym, key->down);
        if (!sent) co_return ended(sent.error());
    } else if (auto* mouse = std::get_if<MouseInput>(&command)) {
        for (const PointerEvent& e : pointer_events(s.held, *mouse)) {
            Status sent = co_await client->send_pointer(e.x, e.y, e.mask);
            if (!sent) co_return ended(sent.error());
        }
    } else if (auto* clip = std::get_if<ClipboardInput>(&command)) {
        std::optional<std::string> bytes = s.clipboard.from_panel(clip->text);
        if (!bytes) co_return std::nullopt;
        Status sent = co_await client->send_clipboard(std::move(*bytes));
        if (!sent) co_return ended(sent.error());
    } else if (auto* resize = std::get_if<ResizeInput>(&command)) {
        runtime::spawn_detached(co_await asio::this_coro::executor,
                                resize_vnc_desktop(client, id, resize->width, resize->height));
    } else {
        co_return std::string(kClosed);
    }
    co_return std::nullopt;
}

// The flush check: at most a couple of frame messages, and what the loop waits for next.
std::optional<std::string> flush(LoopState& s, VncSessionLink& link) {
    s.flush_deadline.reset();
    s.wait_ack = false;
    for (std::uint32_t round = 0; round <= frames::kMaxFramesInFlight; ++round) {
        const frames::PaceStep step =
            frames::pace_frames(*s.frame, link.pacing, link.sink, SteadyClock::now());
        switch (step.kind) {
            case frames::PaceKind::idle:
                return std::nullopt;
            case frames::PaceKind::wait_until:
                s.flush_deadline = step.deadline;
                return std::nullopt;
            case frames::PaceKind::wait_ack:
                s.wait_ack = true;
                return std::nullopt;
            case frames::PaceKind::gone:
                return std::string(kPanelGone);
            case frames::PaceKind::sent:
                break;
        }
    }
    return std::nullopt;
}

// The loop of a connected session; answers the reason it ended.
asio::awaitable<std::string> run_loop(const VncSessionEnv& env, const std::string& id,
                                      const std::shared_ptr<rfb::Client>& client, VncSessionLink& link) {
    auto executor = co_await asio::this_coro::executor;
    auto events = std::make_shared<EventChannel>(1);
    LoopState s;
    runtime::spawn_detached(executor, read_events(client, events, s.frame, id));
    s.next_tick = SteadyClock::now();
    std::string reason(kClosed);
    while (!link.aborted) {
        // Sources are taken in their order; those ready now are served without waiting.
        const bool tick_on = link.pacing.in_flight() < frames::kMaxFramesInFlight;
        const SteadyClock::time_point now = SteadyClock::now();
        std::optional<Wake> wake;
        if (!s.pending.empty()) {
            wake.emplace(std::move(s.pending.front()));
            s.pending.pop_front();
        } else if (auto command = link.commands.try_receive())
            wake.emplace(std::in_place_index<0>, std::move(command));
        else if (auto event = events->try_receive())
            wake.emplace(std::in_place_index<1>, std::move(event));
        else if (tick_on && now >= s.next_tick)
            wake.emplace(TickDue{});
        else if (s.flush_deadline && now >= *s.flush_deadline)
            wake.emplace(FlushDue{});
        else {
            std::vector<asio::awaitable<Wake>> ops;
            ops.push_back(wait_command(link.commands));
            ops.push_back(wait_event(*events));
            if (tick_on) ops.push_back(wait_tick(s.next_tick));
            // With the tick off, an acknowledgement must wake the loop even when nothing is pending:
            // otherwise no update request would ever go out again.
            if (s.wait_ack || !tick_on) ops.push_back(wait_ack(link.pacing.wake()));
            if (s.flush_deadline) ops.push_back(wait_flush(*s.flush_deadline));
            // Every source that finished is served, not only the first: a command or an event taken
            // from its channel just as another source won would otherwise be lost.
            std::vector<Wake> woke = co_await runtime::first_ready(std::move(ops));
            s.pending.assign(std::make_move_iterator(woke.begin()), std::make_move_iterator(woke.end()));
            if (s.pending.empty()) continue;
            wake.emplace(std::move(s.pending.front()));
            s.pending.pop_front();
        }
        if (link.aborted) break;

        std::optional<std::string> end;
        if (auto* command = std::get_if<0>(&*wake)) {
            if (!*command)
                end = std::string(kClosed);  // every sender is gone
            else
                end = co_await handle_command(client, id, s, **command);
        } else if (auto* event = std::get_if<1>(&*wake)) {
            Result<rfb::ServerEvent>* got = *event ? std::get_if<0>(&**event) : nullptr;
            if (!*event)
                end = std::string(rfb::kTextNotRunning);
            else if (auto* changed = std::get_if<FrameChanged>(&**event))
                end = std::move(changed->end);  // painted by the reader: the flush below sends it
            else if (!*got)
                end = ended(got->error());
            else if (auto* clip = std::get_if<rfb::ServerClipboard>(&**got))
                co_await take_server_clipboard(env, id, s, std::move(clip->text));
            else
                end = apply_vnc_event(id, *s.frame, **got);
        } else if (std::holds_alternative<TickDue>(*wake)) {
            const SteadyClock::time_point fired = SteadyClock::now();
            s.next_tick = fired < s.next_tick + kUpdateTick ? s.next_tick + kUpdateTick : fired + kUpdateTick;
            Status asked = co_await client->request_update();
            if (!asked) end = ended(asked.error());
        }
        if (!end && !link.aborted) end = flush(s, link);
        if (end) {
            reason = std::move(*end);
            break;
        }
    }
    events->close();
    co_return reason;
}

}  // namespace

asio::awaitable<void> run_vnc_session(VncSessionEnv env, VncConnectParams params,
                                      std::optional<VncTunnel> tunnel, std::shared_ptr<VncSessionLink> link) {
    const FinishMark finish(*link);
    const std::string id = params.id;
    const auto emit = [&](const records::ConnectionState& state) {
        if (env.emit) (void)env.emit.send(events::kStatus, id, state);
    };
    const std::string target_host = tunnel ? std::string("127.0.0.1") : params.host;
    const std::uint16_t target_port = tunnel ? tunnel->local_port : params.port;
    QLOG_INFO(kSessionLogTarget, "VNC {}: connecting to {}:{}{}", id, params.host, params.port,
              tunnel ? " through SSH" : "");

    rfb::ClientSettings settings;
    settings.password = params.password;
    wipe(params.password);
    if (!env.encodings.empty()) settings.encodings = env.encodings;
    std::optional<Result<std::shared_ptr<rfb::Client>>> opened = co_await runtime::with_deadline(
        env.handshake_limit, rfb::open_client(target_host, target_port, std::move(settings)));
    if (!opened) {
        QLOG_WARN(kSessionLogTarget, "VNC {}: connection timed out", id);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(env.handshake_limit).count();
        emit(status_of(DesktopError{
            fmt::format("No answer from {}:{} within {} seconds", params.host, params.port, seconds)}));
        co_return;
    }
    if (!*opened) {
        std::string sentence = rfb::auth_error_text(opened->error());
        QLOG_WARN(kSessionLogTarget, "VNC {}: connection failed: {}", id, sentence);
        emit(status_of(DesktopError{std::move(sentence)}));
        co_return;
    }
    std::shared_ptr<rfb::Client> client = std::move(**opened);
    if (!link->aborted) {
        QLOG_INFO(kSessionLogTarget, "VNC {}: connected", id);
        emit(status_of(DesktopConnected{}));
        std::string reason = co_await run_loop(env, id, client, *link);
        co_await client->close();
        if (!link->aborted) {
            QLOG_INFO(kSessionLogTarget, "VNC {}: closed ({})", id, reason);
            emit(status_of(DesktopClosed{std::move(reason)}));
        }
    } else {
        co_await client->close();
    }
}

void start_vnc_session(const asio::any_io_executor& executor, VncSessionEnv env, VncConnectParams params,
                       std::optional<VncTunnel> tunnel, std::shared_ptr<VncSessionLink> link) {
    auto strand = asio::make_strand(executor);
    runtime::spawn_detached(strand,
                            run_vnc_session(std::move(env), std::move(params), std::move(tunnel), link),
                            [link](std::exception_ptr) {
                                QLOG_WARN(kSessionLogTarget, "VNC session task stopped by an exception");
                                link->commands.close();
                                link->finished = true;
                            });
}

}  // namespace quorv::vnc
