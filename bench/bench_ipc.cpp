// Invoke round trips over the /ipc WebSocket on 127.0.0.1: an inline command (get_close_to_tray)
// through the real server and dispatcher, with 1 and 8 clients each waiting for its answer
// before the next call. Reports calls/s and the p50/p99 round-trip time in microseconds.
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"
#include "shell/server.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using quorv::shell::AssetTable;
using quorv::shell::Server;

// Members are built in this order and destroyed in reverse: the server runs on the runtime's
// executor, so it has to go before the runtime, and the data directory goes last.
struct Backend {
    quorv::test::TempHome home;
    quorv::runtime::Runtime runtime{0, 1};
    Server server{runtime.executor(), AssetTable(quorv::shell::embedded_assets())};

    Backend() {
        server.context()->set_app_state(quorv::state::AppState::create(home.data_dir()));
        // Port 0 lets the system pick a free port; clients read the chosen one back through
        // server.port().
        if (!server.listen_on(0)) std::abort();
    }
};

Backend& backend() {
    // Built on the first call and kept until exit, so the runs with 1 and 8 clients use the same
    // server.
    static Backend instance;
    return instance;
}

// A blocking client used by one thread at a time. Only synchronous calls are made, so nothing has
// to run io_; it is declared before ws_ because the stream is constructed from it.
class Client {
  public:
    Client(std::uint16_t port, const std::string& cookie, const std::string& window) : ws_(io_) {
        beast::get_lowest_layer(ws_).connect({asio::ip::address_v4::loopback(), port});
        // Without this, small frames could be held back to be merged, and that delay would count
        // as round-trip time.
        beast::get_lowest_layer(ws_).socket().set_option(asio::ip::tcp::no_delay(true));
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        // Has to be set before the handshake, whose upgrade request carries both headers. The
        // strings are captured by value because the stream keeps the callback.
        ws_.set_option(websocket::stream_base::decorator([=](websocket::request_type& req) {
            req.set(beast::http::field::origin, origin);
            req.set(beast::http::field::cookie, cookie);
        }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/ipc?window=" + window);
        ws_.text(true);
    }

    // One call, answered before it returns; the round-trip time in microseconds.
    double call(std::int64_t id) {
        const std::string frame =
            R"({"t":"invoke","id":)" + std::to_string(id) + R"(,"cmd":"get_close_to_tray","args":{}})";
        const auto start = std::chrono::steady_clock::now();
        ws_.write(asio::buffer(frame));
        // Reading appends to the buffer, so the last answer is dropped first. The next frame is
        // taken as the answer without comparing ids, which relies on one outstanding call per
        // connection.
        buffer_.clear();
        ws_.read(buffer_);
        const auto end = std::chrono::steady_clock::now();
        if (buffer_.size() < 20) std::abort();
        return std::chrono::duration<double, std::micro>(end - start).count();
    }

  private:
    asio::io_context io_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
};

// Takes the sample at the rank rounded down: 15000 samples at 0.99 give 14849.01, so index 14849.
// The vector is partly reordered, which does not disturb a later call with another p.
double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

void BM_InvokeRoundTrip(benchmark::State& state) {
    auto& b = backend();
    const int clients = static_cast<int>(state.range(0));
    const std::string cookie = b.server.policy().cookie_name() + "=" + b.server.policy().token().hex();
    std::vector<std::unique_ptr<Client>> conns;
    for (int i = 0; i < clients; ++i) {
        // Connections open before the measured loop, each with its own window name, bench-0 to
        // bench-7 for eight clients.
        conns.push_back(std::make_unique<Client>(b.server.port(), cookie, "bench-" + std::to_string(i)));
    }
    constexpr int kCallsPerClient = 5000;
    std::vector<double> all;
    double seconds = 0;
    std::int64_t calls = 0;
    for (auto _ : state) {
        std::vector<std::vector<double>> samples(clients);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i) {
            // Captures i by value because the loop changes it. Each thread fills only its own
            // vector, so no lock is needed; the joins below must finish before the samples are
            // read.
            threads.emplace_back([&, i] {
                samples[i].reserve(kCallsPerClient);
                for (int n = 0; n < kCallsPerClient; ++n) samples[i].push_back(conns[i]->call(n + 1));
            });
        }
        for (auto& t : threads) t.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Eight clients add 40000 calls per iteration, 120000 over the three.
        calls += static_cast<std::int64_t>(clients) * kCallsPerClient;
        for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
    }
    state.counters["calls_per_s"] = static_cast<double>(calls) / seconds;
    state.counters["p50_us"] = percentile(all, 0.50);
    state.counters["p99_us"] = percentile(all, 0.99);
    state.SetItemsProcessed(calls);
}
// Real time is used because the work happens on other threads, while the benchmark's own thread
// mostly waits in join.
BENCHMARK(BM_InvokeRoundTrip)->Arg(1)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
