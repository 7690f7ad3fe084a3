// Round trips of an inline command (get_close_to_tray) through the real back end's channel: the
// /ipc WebSocket server, its connection and the command dispatcher, started as the application
// starts them (its runtime of one worker per hardware thread). The references, in the same run,
// are two bare Boost.Beast WebSocket echo servers on loopback: one event loop run by as many
// threads as the runtime, a strand per connection (the Beast example's design), and as many loops
// of one thread each as the server's connection loops. The same synchronous clients drive all
// three, each waiting for its answer before the next call; one client, then 8. Rounds alternate
// between the servers; the medians are printed with the ratio to the faster echo of each round.
//   bench_channel [rounds] [calls-per-client]    (scripts/bench-channel.sh builds and runs it)
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ipc/dispatcher.hpp"
#include "runtime/runtime.hpp"
#include "shell/server.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The application's runtime: one worker per hardware thread, at least 2.
unsigned runtime_threads() {
    return std::max(2u, std::thread::hardware_concurrency());
}

// The server's connection loops (ServerThreads' default).
unsigned connection_loops() {
    return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
}

// The reference: accept, then read a message and write it back, for ever. Either one event loop
// run by `threads` threads, each connection on its own strand (the Beast example's design), or
// `loops` event loops of one thread each, connections dealt to them in turn (the server's design).
class EchoServer {
  public:
    EchoServer(unsigned loops, unsigned threads) : strands_(threads > 1) {
        for (unsigned i = 0; i < loops; ++i) {
            contexts_.push_back(std::make_unique<asio::io_context>(static_cast<int>(threads)));
            guards_.emplace_back(contexts_.back()->get_executor());
        }
        acceptor_.emplace(*contexts_.front(), tcp::endpoint{asio::ip::address_v4::loopback(), 0});
        accept();
        for (auto& io : contexts_)
            for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([&io] { io->run(); });
    }
    ~EchoServer() {
        guards_.clear();
        for (auto& io : contexts_) io->stop();
        for (auto& t : threads_) t.join();
    }
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;
    std::uint16_t port() const { return acceptor_->local_endpoint().port(); }

  private:
    class Session : public std::enable_shared_from_this<Session> {
      public:
        explicit Session(tcp::socket socket) : ws_(std::move(socket)) {}
        void start() {
            beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true));
            ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
            ws_.async_accept([self = shared_from_this()](beast::error_code ec) {
                if (!ec) self->read();
            });
        }

      private:
        void read() {
            ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return;
                self->ws_.text(self->ws_.got_text());
                self->ws_.async_write(self->buffer_.data(), [self](beast::error_code wec, std::size_t) {
                    if (wec) return;
                    self->buffer_.consume(self->buffer_.size());
                    self->read();
                });
            });
        }
        websocket::stream<beast::tcp_stream> ws_;
        beast::flat_buffer buffer_;
    };

    void accept() {
        auto& io = *contexts_[next_++ % contexts_.size()];
        auto ex = strands_ ? asio::any_io_executor(asio::make_strand(io))
                           : asio::any_io_executor(io.get_executor());
        acceptor_->async_accept(ex, [this](beast::error_code ec, tcp::socket socket) {
            if (!ec) std::make_shared<Session>(std::move(socket))->start();
            accept();
        });
    }

    bool strands_;
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
    std::optional<tcp::acceptor> acceptor_;
    std::vector<std::thread> threads_;
    std::size_t next_ = 0;
};

// The real back end, started as the application starts its channel.
struct Backend {
    quorv::test::TempHome home;
    quorv::runtime::Runtime runtime;
    std::unique_ptr<quorv::shell::Server> server;

    Backend() {
        quorv::shell::ServerOptions options;
        options.dispatch = quorv::ipc::invoke_dispatch;
        server = std::make_unique<quorv::shell::Server>(
            runtime.executor(), quorv::shell::AssetTable(quorv::shell::embedded_assets()),
            std::move(options));
        server->context()->set_app_state(quorv::state::AppState::create(home.data_dir()));
        if (!server->listen_on(0)) std::abort();
    }
    ~Backend() {
        server.reset();
        runtime.stop();
    }
};

class Client {
  public:
    Client(std::uint16_t port, const std::string& cookie, const std::string& target) : ws_(io_) {
        beast::get_lowest_layer(ws_).connect({asio::ip::address_v4::loopback(), port});
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true));
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        ws_.set_option(websocket::stream_base::decorator([=](websocket::request_type& req) {
            req.set(beast::http::field::origin, origin);
            if (!cookie.empty()) req.set(beast::http::field::cookie, cookie);
        }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), target);
        ws_.text(true);
    }

    // One call, answered before it returns; the round-trip time in microseconds.
    double call(std::int64_t id) {
        frame_.assign(R"({"t":"invoke","id":)");
        frame_ += std::to_string(id);
        frame_ += R"(,"cmd":"get_close_to_tray","args":{}})";
        const auto start = Clock::now();
        ws_.write(asio::buffer(frame_));
        buffer_.clear();
        ws_.read(buffer_);
        const auto end = Clock::now();
        if (buffer_.size() < 20) std::abort();
        return std::chrono::duration<double, std::micro>(end - start).count();
    }

    std::string last() const { return beast::buffers_to_string(buffer_.data()); }

  private:
    asio::io_context io_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::string frame_;
};

struct Figures {
    double calls_per_s = 0;
    double p50_us = 0;
    double p99_us = 0;
};

double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// `clients` clients each make `calls` calls at once; a short warm-up is not counted.
Figures measure(std::uint16_t port, const std::string& cookie, int clients, int calls) {
    std::vector<std::unique_ptr<Client>> conns;
    for (int i = 0; i < clients; ++i)
        conns.push_back(std::make_unique<Client>(port, cookie, "/ipc?window=bench-" + std::to_string(i)));
    for (auto& c : conns)
        for (int n = 0; n < 200; ++n) (void)c->call(n);
    std::vector<std::vector<double>> samples(static_cast<std::size_t>(clients));
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            auto& mine = samples[static_cast<std::size_t>(i)];
            mine.reserve(static_cast<std::size_t>(calls));
            for (int n = 0; n < calls; ++n) mine.push_back(conns[static_cast<std::size_t>(i)]->call(n + 1));
        });
    }
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
    Figures out;
    out.calls_per_s = static_cast<double>(all.size()) / seconds;
    out.p50_us = percentile(all, 0.50);
    out.p99_us = percentile(all, 0.99);
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int calls = argc > 2 ? std::max(100, std::atoi(argv[2])) : 20000;
    Backend backend;
    EchoServer shared(1, runtime_threads());
    EchoServer loops(connection_loops(), 1);
    const std::string cookie =
        backend.server->policy().cookie_name() + "=" + backend.server->policy().token().hex();
    {
        // The back end answers the command, not a refusal.
        Client check(backend.server->port(), cookie, "/ipc?window=check");
        (void)check.call(1);
        if (check.last().find(R"("t":"resolve")") == std::string::npos) {
            std::fprintf(stderr, "the back end did not resolve the call: %s\n", check.last().c_str());
            return 1;
        }
    }
    std::printf(
        "echo-shared: one loop, %u threads, a strand per connection; echo-loops: %u loops of one "
        "thread\nrounds %d, calls per client %d (8 clients: half each)\n",
        runtime_threads(), connection_loops(), rounds, calls);
    std::printf("%-12s %5s %12s %9s %9s\n", "server", "cli", "calls/s", "p50 us", "p99 us");
    for (int clients : {1, 8}) {
        std::vector<double> rate, p50, p99, shared_rate, loops_rate, ratio;
        const int per_client = clients == 1 ? calls : calls / 2;
        auto show = [clients](const char* name, const Figures& f) {
            std::printf("%-12s %5d %12.0f %9.1f %9.1f\n", name, clients, f.calls_per_s, f.p50_us, f.p99_us);
        };
        for (int r = 0; r < rounds; ++r) {
            const Figures a = measure(shared.port(), {}, clients, per_client);
            const Figures q = measure(backend.server->port(), cookie, clients, per_client);
            const Figures b = measure(loops.port(), {}, clients, per_client);
            show("echo-shared", a);
            show("quorv", q);
            show("echo-loops", b);
            rate.push_back(q.calls_per_s);
            p50.push_back(q.p50_us);
            p99.push_back(q.p99_us);
            shared_rate.push_back(a.calls_per_s);
            loops_rate.push_back(b.calls_per_s);
            // Against the faster of the two references in this round.
            ratio.push_back(q.calls_per_s / std::max(a.calls_per_s, b.calls_per_s));
        }
        std::printf(
            "MEDIAN %d client(s): quorv %.0f calls/s, p50 %.1f us, p99 %.1f us | echo-shared %.0f | "
            "echo-loops %.0f | ratio to the faster echo %.2f\n",
            clients, median(rate), median(p50), median(p99), median(shared_rate), median(loops_rate),
            median(ratio));
    }
    return 0;
}
