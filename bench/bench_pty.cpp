// A local terminal's output throughput: `cat` of a large UTF-8 text file in a local tab, the bytes
// counted from the "pty-data-" events a page receives over the real /ipc WebSocket on 127.0.0.1
// (acknowledging each event as the terminal view does), against the same `cat` in a pseudo
// terminal read by a plain forkpty reader. Both run in this process, alternating; prints each
// run and the median ratio (ours / plain, as throughput).
//   bench_pty FILE [RUNS]
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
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

// A page that opens a local tab running the cat and reads its events to the exit; `shared`: the
// tab is shared with the MCP server from its first byte (its output also fills the agent's ring).
Outcome local_tab(Backend& backend, const std::string& file, int run, bool shared) {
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
    const std::string id = (shared ? "bench-shared" : "bench") + std::to_string(run);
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
    const auto start = Clock::now();
    ws.write(asio::buffer(spawn));
    beast::flat_buffer buffer;
    for (;;) {
        buffer.clear();
        ws.read(buffer);
        const json::value frame = json::parse(
            std::string_view(static_cast<const char*>(buffer.data().data()), buffer.data().size()));
        const auto& o = frame.as_object();
        const auto* event = o.if_contains("event");
        if (!event) continue;
        if (event->as_string() == exit_event) break;
        if (event->as_string() != data_event) continue;
        const std::size_t n = o.at("payload").as_string().size();
        out.bytes += n;
        ++out.pieces;
        const std::string ack =
            R"({"t":"ack","event":")" + data_event + R"(","bytes":)" + std::to_string(n) + "}";
        ws.write(asio::buffer(ack));
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string close = R"({"t":"invoke","id":2,"cmd":"pty_close","args":{"id":")" + id + R"("}})";
    ws.write(asio::buffer(close));
    buffer.clear();
    ws.read(buffer);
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
    std::vector<double> shared_ratios;
    std::vector<double> shared_vs_unshared;
    std::printf("cat of %.0f MiB in a pseudo terminal, %d runs (MiB/s)\n",
                static_cast<double>(size) / 1048576.0, runs);
    for (int run = 1; run <= runs; ++run) {
        const Outcome plain = plain_reader(file);
        // The two tabs take turns going first, so that neither always meets a warmer machine.
        const bool shared_first = run % 2 == 0;
        const Outcome first = local_tab(backend, file, run, shared_first);
        const Outcome second = local_tab(backend, file, run, !shared_first);
        const Outcome& ours = shared_first ? second : first;
        const Outcome& shared = shared_first ? first : second;
        if (plain.bytes != size || ours.bytes != size || shared.bytes != size) {
            std::fprintf(stderr, "run %d: %zu, %zu and %zu bytes of %zu\n", run, plain.bytes, ours.bytes,
                         shared.bytes, static_cast<std::size_t>(size));
            return 1;
        }
        const double plain_rate = static_cast<double>(size) / 1048576.0 / plain.seconds;
        const double ours_rate = static_cast<double>(size) / 1048576.0 / ours.seconds;
        const double shared_rate = static_cast<double>(size) / 1048576.0 / shared.seconds;
        ratios.push_back(ours_rate / plain_rate);
        shared_ratios.push_back(shared_rate / plain_rate);
        shared_vs_unshared.push_back(shared_rate / ours_rate);
        std::printf(
            "  run %d: plain forkpty reader %7.1f (%zu reads)   local tab over /ipc %7.1f (%zu events)   "
            "shared with MCP %7.1f   ratios %.3f / %.3f, shared/unshared %.3f\n",
            run, plain_rate, plain.pieces, ours_rate, ours.pieces, shared_rate, ratios.back(),
            shared_ratios.back(), shared_vs_unshared.back());
    }
    std::printf("median ratio (local tab / plain reader): %.3f (goal: at least 0.9)\n", median(ratios));
    std::printf("median ratio (shared local tab / plain reader): %.3f\n", median(shared_ratios));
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
