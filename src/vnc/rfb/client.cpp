#include "vnc/rfb/client.hpp"

#include "runtime/async_mutex.hpp"
#include "runtime/deadline.hpp"
#include "runtime/notify.hpp"
#include "vnc/rfb/cut_text.hpp"
#include "vnc/rfb/errors.hpp"
#include "vnc/rfb/limits.hpp"
#include "vnc/rfb/parser.hpp"

#include <fmt/format.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

namespace quorv::vnc::rfb {

namespace asio = boost::asio;

namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kKeptBuffer = 1024 * 1024;
constexpr std::string_view kTextResizeNoAnswer = "the server did not answer in time";

std::string resize_refusal(std::uint16_t status) {
    switch (status) {
        case 1:
            return "the server does not allow resizing";
        case 2:
            return "the server is out of resources";
        case 3:
            return "the server refused the screen layout";
        default:
            return fmt::format("the server refused it (status {})", status);
    }
}
}  // namespace

struct Client::State {
    explicit State(asio::ip::tcp::socket s) : socket(std::move(s)) {}

    asio::ip::tcp::socket socket;
    ClientSettings settings;
    ServerInfo info;
    Bytes buffer;  // received bytes: [begin, end) not yet used
    std::size_t begin = 0;
    std::size_t end = 0;
    std::optional<ServerMessageParser> parser;
    bool initial_size_given = false;
    bool full_request_next = true;
    std::uint16_t requested_width = 0, requested_height = 0;  // the size of the last update request
    bool closed = false;
    runtime::AsyncMutex write_lock;

    // Signalled when a framebuffer update has been read to its end, and on close: a resize asked
    // before the server's screen layout is known waits for it.
    runtime::Notify layout_notify;

    std::mutex resize_mutex;  // guards the three below
    bool resize_waiting = false;
    std::optional<std::uint16_t> resize_status;
    DesktopSize resize_size;
    runtime::Notify resize_notify;

    ByteView unread() const { return ByteView(buffer.data() + begin, end - begin); }
    void drop(std::size_t n) {
        begin += n;
        if (begin != end) return;
        begin = end = 0;
        // A long message (a large compressed rectangle) made the buffer grow: it is given back.
        if (buffer.size() > kKeptBuffer) Bytes().swap(buffer);
    }

    // Reads until `need` bytes are unread. The buffer grows with the bytes as they come, never
    // ahead of them: a length the server announces is not memory until its bytes are here. Fails
    // with the operating system's text.
    asio::awaitable<Status> fill(std::size_t need) {
        while (end - begin < need) {
            if (begin > 0 && (begin >= buffer.size() / 2 || buffer.size() - begin < need)) {
                std::memmove(buffer.data(), buffer.data() + begin, end - begin);
                end -= begin;
                begin = 0;
            }
            if (buffer.size() - end < kReadChunk) {
                try {
                    buffer.resize(end + kReadChunk);
                } catch (const std::bad_alloc&) {
                    co_return rfb_error(RfbErrc::image_data, std::string(kTextImageData));
                }
            }
            boost::system::error_code ec;
            const std::size_t n =
                co_await socket.async_read_some(asio::buffer(buffer.data() + end, buffer.size() - end),
                                                asio::redirect_error(asio::use_awaitable, ec));
            if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);  // cancelled
            if (ec) co_return rfb_io_error(ec.message());
            end += n;
        }
        co_return ok_status();
    }

    asio::awaitable<Result<Bytes>> read_bytes(std::size_t n) {
        if (auto st = co_await fill(n); !st) co_return std::move(st).error();
        const ByteView v = unread().subspan(0, n);
        Bytes out(v.begin(), v.end());
        drop(n);
        co_return out;
    }

    asio::awaitable<Result<std::uint32_t>> read_u32() {
        auto bytes = co_await read_bytes(4);
        if (!bytes) co_return std::move(bytes).error();
        ByteReader r(*bytes);
        std::uint32_t v = 0;
        r.u32(v);
        co_return v;
    }

    // A length-prefixed text (failure reasons, the desktop name), at most kMaxNameLength bytes.
    asio::awaitable<Result<std::string>> read_text() {
        auto length = co_await read_u32();
        if (!length) co_return std::move(length).error();
        if (*length > kMaxNameLength) co_return rfb_message_error("the server sent a text that is too long");
        auto bytes = co_await read_bytes(*length);
        if (!bytes) co_return std::move(bytes).error();
        co_return std::string(bytes->begin(), bytes->end());
    }

    asio::awaitable<Status> write_raw(const Bytes& bytes) {
        boost::system::error_code ec;
        co_await asio::async_write(socket, asio::buffer(bytes),
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted && !closed)
            throw boost::system::system_error(ec);  // cancelled
        if (ec) co_return rfb_io_error(ec.message());
        co_return ok_status();
    }

    asio::awaitable<Status> send(Bytes bytes) {
        if (closed) co_return rfb_error(RfbErrc::not_running, std::string(kTextNotRunning));
        auto guard = co_await write_lock.lock();
        if (closed) co_return rfb_error(RfbErrc::not_running, std::string(kTextNotRunning));
        co_return co_await write_raw(bytes);
    }

    asio::awaitable<Result<std::uint8_t>> negotiate_security();
    asio::awaitable<Status> run_handshake();
};

asio::awaitable<Result<std::uint8_t>> Client::State::negotiate_security() {
    if (info.version == ProtocolVersion::v3_3) {
        auto type = co_await read_u32();
        if (!type) co_return std::move(type).error();
        if (*type == security::invalid) {
            auto reason = co_await read_text();
            if (!reason) co_return std::move(reason).error();
            co_return rfb_message_error(*reason);
        }
        if (*type > 255)
            co_return rfb_error(RfbErrc::unknown_security,
                                std::string(kTextUnknownSecurity) + std::to_string(*type));
        const std::uint8_t one = static_cast<std::uint8_t>(*type);
        co_return choose_security_type(ByteView(&one, 1));
    }
    auto count = co_await read_bytes(1);
    if (!count) co_return std::move(count).error();
    if ((*count)[0] == 0) {
        auto reason = co_await read_text();
        if (!reason) co_return std::move(reason).error();
        co_return rfb_message_error(*reason);
    }
    auto offered = co_await read_bytes((*count)[0]);
    if (!offered) co_return std::move(offered).error();
    auto chosen = choose_security_type(*offered);
    if (!chosen) co_return chosen;
    if (auto st = co_await write_raw(Bytes(1, *chosen)); !st) co_return std::move(st).error();
    co_return chosen;
}

asio::awaitable<Status> Client::State::run_handshake() {
    auto banner = co_await read_bytes(12);
    if (!banner) co_return std::move(banner).error();
    const auto version = parse_version_banner(*banner);
    if (!version) co_return rfb_message_error("the server does not speak RFB");
    info.version = *version;
    const std::string_view ours = version_banner(*version);
    if (auto st = co_await write_raw(Bytes(ours.begin(), ours.end())); !st) co_return st;

    auto type = co_await negotiate_security();
    if (!type) co_return std::move(type).error();
    info.security_type = *type;
    if (*type == security::vnc_auth) {
        auto challenge = co_await read_bytes(16);
        if (!challenge) co_return std::move(challenge).error();
        auto response = vnc_auth_response(settings.password, *challenge);
        if (!response) co_return std::move(response).error();
        Bytes answer(response->begin(), response->end());
        response->fill(0);
        auto st = co_await write_raw(answer);
        std::fill(answer.begin(), answer.end(), 0);
        if (!st) co_return st;
    }
    if (*type == security::vnc_auth || info.version == ProtocolVersion::v3_8) {
        auto result = co_await read_u32();
        if (!result) co_return std::move(result).error();
        if (*result != 0) {
            std::string reason;
            if (info.version == ProtocolVersion::v3_8) {
                auto text = co_await read_text();
                if (text) reason = *text;
            }
            if (*type == security::vnc_auth)
                co_return rfb_error(RfbErrc::wrong_password, std::string(kTextWrongPassword));
            co_return rfb_message_error(reason.empty() ? std::string("the server refused the login")
                                                       : reason);
        }
    }

    if (auto st = co_await write_raw(Bytes(1, static_cast<std::uint8_t>(settings.shared ? 1 : 0))); !st)
        co_return st;
    auto init = co_await read_bytes(20);
    if (!init) co_return std::move(init).error();
    ByteReader r(*init);
    r.u16(info.width);
    r.u16(info.height);
    PixelFormat server_format;
    read_pixel_format(r, server_format);
    auto name = co_await read_text();
    if (!name) co_return std::move(name).error();
    info.name = latin1_to_utf8(*name);
    if (!desktop_size_allowed(info.width, info.height))
        co_return rfb_error(RfbErrc::too_large, fmt::format("{}the desktop of {}x{} pixels is too large",
                                                            kTextWithMessage, info.width, info.height));
    parser.emplace(info.width, info.height);

    Bytes setup = set_pixel_format_message(PixelFormat{});
    const Bytes encodings = set_encodings_message(settings.encodings);
    setup.insert(setup.end(), encodings.begin(), encodings.end());
    co_return co_await write_raw(setup);
}

Client::Client(std::unique_ptr<State> state) : state_(std::move(state)) {}
Client::~Client() = default;

asio::awaitable<Result<std::shared_ptr<Client>>> Client::handshake(asio::ip::tcp::socket socket,
                                                                   ClientSettings settings) {
    auto state = std::make_unique<State>(std::move(socket));
    state->settings = std::move(settings);
    Status st = co_await state->run_handshake();
    std::fill(state->settings.password.begin(), state->settings.password.end(), '\0');
    state->settings.password.clear();
    if (!st) {
        boost::system::error_code ignored;
        state->socket.close(ignored);
        co_return std::move(st).error();
    }
    co_return std::shared_ptr<Client>(new Client(std::move(state)));
}

const ServerInfo& Client::info() const {
    return state_->info;
}

asio::awaitable<Result<ServerEvent>> Client::next_event() {
    State& s = *state_;
    if (s.closed) co_return rfb_error(RfbErrc::not_running, std::string(kTextNotRunning));
    if (!s.initial_size_given) {
        s.initial_size_given = true;
        co_return ServerEvent(DesktopSize{s.info.width, s.info.height, {}});
    }
    for (;;) {
        const std::uint64_t updates_before = s.parser->updates_read();
        ServerMessageParser::Step step = s.parser->step(s.unread());
        s.drop(step.consumed);
        if (s.parser->updates_read() != updates_before) s.layout_notify.notify_one();
        if (step.resize_status) {
            std::lock_guard lock(s.resize_mutex);
            if (s.resize_waiting) {
                s.resize_status = step.resize_status;
                s.resize_size = DesktopSize{s.parser->width(), s.parser->height(), s.parser->screens()};
                s.resize_notify.notify_one();
            }
        }
        if (step.event) {
            if (const auto* size = std::get_if<DesktopSize>(&*step.event);
                size && (size->width != s.requested_width || size->height != s.requested_height))
                s.full_request_next = true;  // a new size: ask for all of it again
            co_return std::move(*step.event);
        }
        if (step.need > s.end - s.begin) {
            if (Status st = co_await s.fill(step.need); !st) co_return std::move(st).error();
        }
    }
}

void Client::set_row_sink(RowSink sink) {
    state_->parser->set_row_sink(std::move(sink));
}

asio::awaitable<Status> Client::send_key(std::uint32_t keysym, bool down) {
    co_return co_await state_->send(key_event_message(keysym, down));
}

asio::awaitable<Status> Client::send_pointer(std::uint16_t x, std::uint16_t y, std::uint8_t buttons) {
    co_return co_await state_->send(pointer_event_message(x, y, buttons));
}

asio::awaitable<Status> Client::send_clipboard(std::string text) {
    co_return co_await state_->send(client_cut_text_message(text));
}

asio::awaitable<Status> Client::request_update() {
    State& s = *state_;
    const bool incremental = !s.full_request_next;
    const std::uint16_t w = s.parser ? s.parser->width() : s.info.width;
    const std::uint16_t h = s.parser ? s.parser->height() : s.info.height;
    Status st = co_await s.send(update_request_message(incremental, w, h));
    if (st) {
        s.full_request_next = false;
        s.requested_width = w;
        s.requested_height = h;
    }
    co_return st;
}

asio::awaitable<Result<DesktopSize>> Client::resize(std::uint16_t width, std::uint16_t height,
                                                    std::chrono::steady_clock::time_point deadline) {
    State& s = *state_;
    if (s.closed) co_return rfb_error(RfbErrc::not_running, std::string(kTextNotRunning));
    // The layout comes with the server's first update (the answer to our first request, which
    // announced the extended desktop size); until that update is read it is not known.
    while (s.parser->screens().empty() && s.parser->updates_read() == 0) {
        if (s.closed) co_return rfb_error(RfbErrc::not_running, std::string(kTextNotRunning));
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || !co_await runtime::with_deadline(deadline - now, s.layout_notify.notified()))
            co_return make_error(std::string(kTextResizeNoAnswer));
    }
    if (s.closed) co_return rfb_error(RfbErrc::not_running, std::string(kTextNotRunning));
    std::vector<Screen> screens = s.parser->screens();
    if (screens.empty()) co_return make_error("the server cannot change its desktop size");
    Screen one = screens.front();
    one.x = 0;
    one.y = 0;
    one.width = width;
    one.height = height;
    {
        std::lock_guard lock(s.resize_mutex);
        s.resize_waiting = true;
        s.resize_status.reset();
    }
    if (Status st = co_await s.send(set_desktop_size_message(width, height, std::vector<Screen>(1, one)));
        !st) {
        std::lock_guard lock(s.resize_mutex);
        s.resize_waiting = false;
        co_return std::move(st).error();
    }
    for (;;) {
        {
            std::lock_guard lock(s.resize_mutex);
            if (s.resize_status || s.closed) {
                s.resize_waiting = false;
                if (!s.resize_status) co_return rfb_error(RfbErrc::not_running, std::string(kTextNotRunning));
                if (*s.resize_status != 0) co_return make_error(resize_refusal(*s.resize_status));
                co_return s.resize_size;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        const bool woke =
            now < deadline && co_await runtime::with_deadline(deadline - now, s.resize_notify.notified());
        if (!woke) {
            std::lock_guard lock(s.resize_mutex);
            if (!s.resize_status) {
                s.resize_waiting = false;
                co_return make_error(std::string(kTextResizeNoAnswer));
            }
        }
    }
}

asio::awaitable<void> Client::close() {
    State& s = *state_;
    if (s.closed) co_return;
    s.closed = true;
    auto guard = co_await s.write_lock.lock();
    boost::system::error_code ignored;
    s.socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    s.socket.close(ignored);
    s.layout_notify.notify_one();
    std::lock_guard lock(s.resize_mutex);
    s.resize_notify.notify_one();
}

}  // namespace quorv::vnc::rfb
