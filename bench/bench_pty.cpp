// A local terminal's output throughput: `cat` of a large UTF-8 text file in a local tab, the bytes
// counted from the "pty-data-" events a page receives over the real /ipc WebSocket on 127.0.0.1
// (acknowledging each event as the terminal view does), against the same `cat` in a pseudo
// terminal read by a plain forkpty reader. The page reads its socket on a thread of its own and
// parses each event on another, as a browser does; the same tab read by a page of one thread (read,
// parse and acknowledge, then the next frame) and the tab shared with the MCP server are measured
// beside it. All run in this process, taking turns; prints each run and the median ratios (ours /
// plain, as throughput).
//   bench_pty FILE [RUNS]
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ipc/dispatcher.hpp"
#include "mcp/area.hpp"
#include "runtime/runtime.hpp"
#include "shell/server.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace json = boost::json;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

std::string cat_command(const std::string& file) {
    // No output processing: the bytes of the file arrive as they are.
    return "stty -opost; exec cat '" + file + "'";
}

struct Outcome {
    double seconds = 0;
    std::size_t bytes = 0;
    std::size_t pieces = 0;
};

// The plain reader: forkpty, then read the master until the program's side has gone.
Outcome plain_reader(const std::string& file) {
    int master = -1;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    const auto start = Clock::now();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) std::abort();
    if (pid == 0) {
        const std::string command = cat_command(file);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Outcome out;
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::read(master, buffer.data(), buffer.size());
        if (n > 0) {
            out.bytes += static_cast<std::size_t>(n);
            ++out.pieces;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // 0 or EIO: the end of the output
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

struct Backend {
    quorv::test::TempHome home;
    quorv::runtime::Runtime runtime{0, 2};
    std::shared_ptr<quorv::state::AppState> state = quorv::state::AppState::create(home.data_dir());
    std::unique_ptr<quorv::shell::Server> server;

    Backend() {
        quorv::shell::ServerOptions options;
        options.dispatch = quorv::ipc::invoke_dispatch;
        auto flow = state->page_flow;
        options.pages = quorv::shell::PageHooks{
            .opened = [flow](std::uint64_t page) { flow->page_opened(page); },
            .acked = [flow](std::uint64_t page, std::string_view event,
                            std::uint64_t bytes) { flow->page_acked(page, event, bytes); },
            .gone = [flow](std::uint64_t page) { flow->page_gone(page); },
        };
        server = std::make_unique<quorv::shell::Server>(
            runtime.executor(), quorv::shell::AssetTable(quorv::shell::embedded_assets()),
            std::move(options));
        server->context()->set_app_state(state);
        if (!server->listen_on(0)) std::abort();
    }
    ~Backend() {
        server.reset();
        runtime.stop();
    }
};

// How the benchmark's page reads its WebSocket.
enum class PageThreads {
    // As a browser does: the socket's frames are read (and their UTF-8 checked) on one thread, and
    // the page's own thread parses each event's JSON and acknowledges it.
    Split,
    // One thread reads a frame, parses it and acknowledges it before it reads the next.
    One,
};

// Frames read off the socket and not yet parsed by the page's thread, and the buffers it gave back.
struct FrameQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<beast::flat_buffer> frames;
    std::vector<beast::flat_buffer> spare;
    bool ended = false;
    std::string failure;
};

// A page's WebSocket on its own socket thread: reads every frame into the queue and writes the
// page's frames in order, one write at a time.
class SocketThread {
  public:
    SocketThread(websocket::stream<beast::tcp_stream>& ws, asio::io_context& io, FrameQueue& queue)
        : ws_(ws), io_(io), queue_(queue) {
        asio::co_spawn(io_, read_all(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~SocketThread() {
        asio::post(io_, [this] {
            beast::error_code ec;
            beast::get_lowest_layer(ws_).socket().close(ec);
        });
        thread_.join();
    }
    SocketThread(const SocketThread&) = delete;
    SocketThread& operator=(const SocketThread&) = delete;

    void send(std::string frame) {
        asio::post(io_, [this, frame = std::move(frame)]() mutable {
            writes_.push_back(std::move(frame));
            if (writes_.size() == 1) write_next();
        });
    }

  private:
    asio::awaitable<void> read_all() {
        for (;;) {
            beast::flat_buffer buffer;
            {
                std::lock_guard lock(queue_.mutex);
                if (!queue_.spare.empty()) {
                    buffer = std::move(queue_.spare.back());
                    queue_.spare.pop_back();
                }
            }
            buffer.clear();
            auto [ec, n] = co_await ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
            std::lock_guard lock(queue_.mutex);
            if (ec) {
                queue_.ended = true;
                queue_.failure = ec.message();
                queue_.ready.notify_one();
                co_return;
            }
            queue_.frames.push_back(std::move(buffer));
            queue_.ready.notify_one();
        }
    }
    void write_next() {
        ws_.async_write(asio::buffer(writes_.front()), [this](beast::error_code ec, std::size_t) {
            writes_.pop_front();
            if (!ec && !writes_.empty()) write_next();
        });
    }

    websocket::stream<beast::tcp_stream>& ws_;
    asio::io_context& io_;
    FrameQueue& queue_;
    std::deque<std::string> writes_;  // on the socket thread only
    std::thread thread_;
};

// The page's side of its WebSocket, in either form: the next frame's text, and sending a frame.
class PageSocket {
  public:
    PageSocket(websocket::stream<beast::tcp_stream>& ws, asio::io_context& io, PageThreads threads)
        : ws_(ws) {
        if (threads == PageThreads::Split) socket_thread_.emplace(ws, io, queue_);
    }

    // The next frame; valid until the next call. Throws when the connection failed.
    std::string_view next() {
        if (!socket_thread_) {
            current_.clear();
            ws_.read(current_);
        } else {
            std::unique_lock lock(queue_.mutex);
            if (current_.size() != 0 || current_.capacity() != 0) queue_.spare.push_back(std::move(current_));
            current_ = beast::flat_buffer();
            queue_.ready.wait(lock, [this] { return !queue_.frames.empty() || queue_.ended; });
            if (queue_.frames.empty())
                throw std::runtime_error("the page's connection ended: " + queue_.failure);
            current_ = std::move(queue_.frames.front());
            queue_.frames.pop_front();
        }
        return {static_cast<const char*>(current_.data().data()), current_.data().size()};
    }
    void send(std::string frame) {
        if (socket_thread_)
            socket_thread_->send(std::move(frame));
        else
            ws_.write(asio::buffer(frame));
    }

  private:
    websocket::stream<beast::tcp_stream>& ws_;
    FrameQueue queue_;
    beast::flat_buffer current_;
    std::optional<SocketThread> socket_thread_;  // last: its thread uses the members above
};

// A page that opens a local tab running the cat and reads its events to the exit; `shared`: the
// tab is shared with the MCP server from its first byte (its output also fills the agent's ring).
Outcome local_tab(Backend& backend, const std::string& file, const std::string& id, bool shared,
                  PageThreads threads) {
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws(io);
    const auto port = backend.server->port();
    beast::get_lowest_layer(ws).connect({asio::ip::address_v4::loopback(), port});
    beast::get_lowest_layer(ws).socket().set_option(asio::ip::tcp::no_delay(true));
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const std::string cookie =
        backend.server->policy().cookie_name() + "=" + backend.server->policy().token().hex();
    ws.set_option(websocket::stream_base::decorator([=](websocket::request_type& req) {
        req.set(beast::http::field::origin, origin);
        req.set(beast::http::field::cookie, cookie);
    }));
    // A window of its own per tab: the last tab's page may not have been seen gone yet, and a
    // second page of one window is refused ("Quorv is open in another tab or window.").
    ws.handshake("127.0.0.1:" + std::to_string(port), "/ipc?window=" + id);
    ws.text(true);

    std::shared_ptr<quorv::mcp::McpState> mcp = backend.state->slot<quorv::mcp::McpArea>().state;
    if (shared)
        backend.runtime.block_on(mcp->share_session(id, quorv::mcp::SessionKind::local, "localhost", ""));
    const std::string data_event = "pty-data-" + id;
    const std::string exit_event = "pty-exit-" + id;
    const json::object args{{"id", id},
                            {"shell", "/bin/sh"},
                            {"args", json::array{"-c", cat_command(file)}},
                            {"cols", 80},
                            {"rows", 24}};
    const std::string spawn =
        R"({"t":"invoke","id":1,"cmd":"pty_spawn","args":)" + json::serialize(args) + "}";
    Outcome out;
    {
        PageSocket page(ws, io, threads);
        const auto start = Clock::now();
        page.send(spawn);
        for (;;) {
            const json::value frame = json::parse(page.next());
            const auto& o = frame.as_object();
            const auto* event = o.if_contains("event");
            if (!event) continue;
            if (event->as_string() == exit_event) break;
            if (event->as_string() != data_event) continue;
            const std::size_t n = o.at("payload").as_string().size();
            out.bytes += n;
            ++out.pieces;
            page.send(R"({"t":"ack","event":")" + data_event + R"(","bytes":)" + std::to_string(n) + "}");
        }
        out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        page.send(R"({"t":"invoke","id":2,"cmd":"pty_close","args":{"id":")" + id + R"("}})");
        // The close's answer (events of the tab may come before it).
        for (;;) {
            const json::value frame = json::parse(page.next());
            if (frame.as_object().contains("id")) break;
        }
    }
    if (shared) backend.runtime.block_on(mcp->unshare_session(id));
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

namespace {

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_pty FILE [RUNS]\n");
        return 2;
    }
    const std::string file = std::filesystem::absolute(argv[1]).string();
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const auto size = std::filesystem::file_size(file);
    Backend backend;
    (void)plain_reader(file);  // warm-up: the page cache holds the file
    std::vector<double> ratios;
    std::vector<double> one_thread_ratios;
    std::vector<double> shared_ratios;
    std::vector<double> shared_vs_unshared;
    std::printf("cat of %.0f MiB in a pseudo terminal, %d runs (MiB/s)\n",
                static_cast<double>(size) / 1048576.0, runs);
    for (int run = 1; run <= runs; ++run) {
        const Outcome plain = plain_reader(file);
        // The tabs take turns going first, so that none always meets a warmer machine.
        const std::string n = std::to_string(run);
        Outcome ours;
        Outcome shared;
        Outcome one;
        const auto tab = [&](int which) {
            if (which == 0) ours = local_tab(backend, file, "bench" + n, false, PageThreads::Split);
            if (which == 1) shared = local_tab(backend, file, "bench-shared" + n, true, PageThreads::Split);
            if (which == 2) one = local_tab(backend, file, "bench-one" + n, false, PageThreads::One);
        };
        for (int i = 0; i < 3; ++i) tab((run + i) % 3);
        if (plain.bytes != size || ours.bytes != size || shared.bytes != size || one.bytes != size) {
            std::fprintf(stderr, "run %d: %zu, %zu, %zu and %zu bytes of %zu\n", run, plain.bytes, ours.bytes,
                         shared.bytes, one.bytes, static_cast<std::size_t>(size));
            return 1;
        }
        const auto rate = [size](const Outcome& o) {
            return static_cast<double>(size) / 1048576.0 / o.seconds;
        };
        ratios.push_back(rate(ours) / rate(plain));
        one_thread_ratios.push_back(rate(one) / rate(plain));
        shared_ratios.push_back(rate(shared) / rate(plain));
        shared_vs_unshared.push_back(rate(shared) / rate(ours));
        std::printf(
            "  run %d: plain forkpty reader %7.1f (%zu reads)   local tab over /ipc %7.1f (%zu events)   "
            "shared with MCP %7.1f   page of one thread %7.1f   ratios %.3f / %.3f / %.3f, shared/unshared "
            "%.3f\n",
            run, rate(plain), plain.pieces, rate(ours), ours.pieces, rate(shared), rate(one), ratios.back(),
            shared_ratios.back(), one_thread_ratios.back(), shared_vs_unshared.back());
    }
    std::printf("median ratio (local tab / plain reader): %.3f (goal: at least 0.95)\n", median(ratios));
    std::printf("median ratio (shared local tab / plain reader): %.3f\n", median(shared_ratios));
    std::printf("median ratio (local tab read by a page of one thread / plain reader): %.3f\n",
                median(one_thread_ratios));
    std::printf("median ratio (shared / unshared local tab): %.3f (goal: at least 0.95)\n",
                median(shared_vs_unshared));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pty: %s\n", e.what());
        return 1;
    }
}
