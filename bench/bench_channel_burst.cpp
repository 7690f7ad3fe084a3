// A burst of small stream channel messages (a container log's lines, one message each) through the
// real back end's /ipc WebSocket to a page on 127.0.0.1, against a bare Boost.Beast WebSocket
// server on one event loop that writes each of the same messages with its own async_write from a
// queue (the usual Beast design). In both the sender keeps at most 8192 messages (about 512 KiB)
// unread by the page, as a stream's flow window does, and the page reads and counts every frame. Rounds
// alternate between the two; prints each round, the medians and the ratio (their time / ours).
//   bench_channel_burst [rounds] [messages]    (BENCH_PARTS=burst scripts/bench-channel.sh)
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ipc/dispatcher.hpp"
#include "runtime/runtime.hpp"
#include "shell/frames.hpp"
#include "shell/server.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kWindowMessages = 8192;

// The page: reads frames until `expected` have come, counting their bytes for the sender's window.
class Page {
  public:
    Page(std::uint16_t port, const std::string& cookie) : ws_(io_) {
        beast::get_lowest_layer(ws_).connect({asio::ip::address_v4::loopback(), port});
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true));
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        ws_.set_option(websocket::stream_base::decorator([=](websocket::request_type& req) {
            req.set(beast::http::field::origin, origin);
            if (!cookie.empty()) req.set(beast::http::field::cookie, cookie);
        }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/ipc?window=main");
        ws_.text(true);
    }
    void send(const std::string& text) { ws_.write(asio::buffer(text)); }
    std::string read_one() {
        buffer_.clear();
        ws_.read(buffer_);
        return beast::buffers_to_string(buffer_.data());
    }
    // Reads `expected` frames, counting them in `read`.
    void read_all(std::uint64_t expected, std::atomic<std::uint64_t>& read) {
        for (std::uint64_t i = 0; i < expected; ++i) {
            buffer_.clear();
            ws_.read(buffer_);
            read.store(i + 1, std::memory_order_release);
        }
    }

  private:
    asio::io_context io_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
};

// The reference: one connection on one event loop of one thread, a queue, one async_write each.
class QueueServer {
  public:
    QueueServer() : acceptor_(io_, tcp::endpoint{asio::ip::address_v4::loopback(), 0}) {
        acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;
            ws_.emplace(std::move(socket));
            beast::get_lowest_layer(*ws_).socket().set_option(tcp::no_delay(true));
            ws_->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
            ws_->auto_fragment(false);
            ws_->async_accept([this](beast::error_code aec) {
                if (!aec) accepted_ = true;
            });
        });
        thread_ = std::thread([this] { io_.run(); });
    }
    ~QueueServer() {
        guard_.reset();
        io_.stop();
        thread_.join();
    }
    QueueServer(const QueueServer&) = delete;
    QueueServer& operator=(const QueueServer&) = delete;
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    bool accepted() const { return accepted_; }

    // From any thread, as a channel's sender does.
    void send(std::string frame) {
        bool start = false;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(frame));
            start = !std::exchange(writing_, true);
        }
        if (start) asio::post(io_, [this] { write_next(); });
    }

  private:
    void write_next() {
        const std::string* frame = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                writing_ = false;
                return;
            }
            frame = &queue_.front();
        }
        ws_->async_write(asio::buffer(*frame), [this](beast::error_code ec, std::size_t) {
            if (ec) return;
            {
                std::lock_guard lock(mutex_);
                queue_.pop_front();
            }
            write_next();
        });
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
    tcp::acceptor acceptor_;
    std::optional<websocket::stream<beast::tcp_stream>> ws_;
    std::atomic<bool> accepted_{false};
    std::mutex mutex_;
    std::deque<std::string> queue_;
    bool writing_ = false;
    std::thread thread_;
};

// Sends `messages` numbered lines with `send`, never more than the window ahead of the page; the
// seconds until the page has read them all.
template <class Send>
double burst(std::uint64_t messages, Page& page, Send send) {
    std::atomic<std::uint64_t> read{0};
    const auto started = Clock::now();
    std::thread reader([&] { page.read_all(messages, read); });
    for (std::uint64_t i = 0; i < messages; ++i) {
        while (i >= read.load(std::memory_order_acquire) + kWindowMessages) std::this_thread::yield();
        send(i);
    }
    reader.join();
    return std::chrono::duration<double>(Clock::now() - started).count();
}

std::string line_payload(std::uint64_t i) {
    return "\"" + std::to_string(i + 1) + "\\r\\n\"";
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The rounds of both servers; the program's exit status.
int measure(int rounds, std::uint64_t messages) {
    quorv::test::TempHome home;
    quorv::runtime::Runtime runtime;
    quorv::shell::ServerOptions options;
    options.dispatch = quorv::ipc::invoke_dispatch;
    auto server = std::make_unique<quorv::shell::Server>(
        runtime.executor(), quorv::shell::AssetTable(quorv::shell::embedded_assets()), std::move(options));
    server->context()->set_app_state(quorv::state::AppState::create(home.data_dir()));
    if (!server->listen_on(0)) return 1;
    Page ours(server->port(), server->policy().cookie_name() + "=" + server->policy().token().hex());
    // The page makes its channel as it does with a call's argument.
    ours.send(R"({"t":"invoke","id":1,"cmd":"no_such_command","args":{"onData":{"__channel":1}}})");
    (void)ours.read_one();
    auto channel = server->context()->stream_channel("main", 1);
    if (!channel) return 1;

    QueueServer reference;
    Page theirs(reference.port(), {});
    while (!reference.accepted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<double> our_times;
    std::vector<double> their_times;
    std::uint32_t index = 0;
    for (int round = 1; round <= rounds; ++round) {
        our_times.push_back(burst(messages, ours, [&](std::uint64_t i) {
            if (!channel->send_json(line_payload(i))) std::abort();
        }));
        their_times.push_back(burst(messages, theirs, [&](std::uint64_t i) {
            reference.send(quorv::shell::channel_frame(1, index++, line_payload(i)));
        }));
        std::printf("round %d: channel %.3f s, Beast queue %.3f s\n", round, our_times.back(),
                    their_times.back());
        std::fflush(stdout);
    }
    const double o = median(our_times);
    const double t = median(their_times);
    std::printf(
        "median: channel %.3f s (%.0f messages/s), Beast queue %.3f s; ratio (their time / ours) %.2fx\n", o,
        static_cast<double>(messages) / o, t, t / o);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::uint64_t messages = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
    try {
        return measure(std::max(rounds, 1), messages);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the benchmark stopped: %s\n", e.what());
        return 1;
    }
}
