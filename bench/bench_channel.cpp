// Round trips of an inline command (get_close_to_tray) through the real back end's channel: the
// /ipc WebSocket server, its connection and the command dispatcher on the application's runtime
// (one worker per hardware thread, as the application starts it). The reference, in the same run,
// is a bare Boost.Beast WebSocket echo server on loopback run by as many threads, each connection on
// its own strand (the Beast example's design). The same synchronous clients drive both: each waits
// for its answer before the next call. One and 8 clients; rounds alternate between the two servers
// and the median of the rounds is printed with the ratio.
//   bench_channel [rounds] [calls-per-client]
#include <boost/asio/connect.hpp>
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

unsigned server_threads() {
    return std::max(2u, std::thread::hardware_concurrency());
}

// The reference: accept, then read a message and write it back, for ever.
class EchoServer {
  public:
    explicit EchoServer(unsigned threads)
        : io_(static_cast<int>(threads)), acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
        accept();
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    ~EchoServer() {
        io_.stop();
        for (auto& t : threads_) t.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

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
        acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
            if (!ec) std::make_shared<Session>(std::move(socket))->start();
            accept();
        });
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::vector<std::thread> threads_;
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
    EchoServer echo(server_threads());
    EchoServer echo1(1);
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
    std::printf("server threads %u, rounds %d, calls per client %d\n", server_threads(), rounds, calls);
    std::printf("%-8s %5s %12s %9s %9s\n", "server", "cli", "calls/s", "p50 us", "p99 us");
    for (int clients : {1, 8}) {
        std::vector<double> b_rate, b_p50, b_p99, e_rate, e_p50, e_p99, ratio, o_rate, ratio1;
        const int per_client = clients == 1 ? calls : calls / 2;
        for (int r = 0; r < rounds; ++r) {
            const Figures e = measure(echo.port(), {}, clients, per_client);
            const Figures b = measure(backend.server->port(), cookie, clients, per_client);
            const Figures o = measure(echo1.port(), {}, clients, per_client);
            o_rate.push_back(o.calls_per_s);
            ratio1.push_back(b.calls_per_s / o.calls_per_s);
            std::printf("%-8s %5d %12.0f %9.1f %9.1f\n", "echo1", clients, o.calls_per_s, o.p50_us, o.p99_us);
            std::printf("%-8s %5d %12.0f %9.1f %9.1f\n", "echo", clients, e.calls_per_s, e.p50_us, e.p99_us);
            std::printf("%-8s %5d %12.0f %9.1f %9.1f\n", "quorv", clients, b.calls_per_s, b.p50_us, b.p99_us);
            e_rate.push_back(e.calls_per_s);
            e_p50.push_back(e.p50_us);
            e_p99.push_back(e.p99_us);
            b_rate.push_back(b.calls_per_s);
            b_p50.push_back(b.p50_us);
            b_p99.push_back(b.p99_us);
            ratio.push_back(b.calls_per_s / e.calls_per_s);
        }
        std::printf(
            "median %d client(s): quorv %.0f calls/s p50 %.1f us p99 %.1f us | echo %.0f calls/s p50 %.1f "
            "us p99 %.1f us | ratio %.2f\n",
            clients, median(b_rate), median(b_p50), median(b_p99), median(e_rate), median(e_p50),
            median(e_p99), median(ratio));
        std::printf("median %d client(s): echo on one thread %.0f calls/s | ratio %.2f\n", clients,
                    median(o_rate), median(ratio1));
    }
    return 0;
}
