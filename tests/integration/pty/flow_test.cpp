// A local terminal's output over the real front-end channel: a page that stops acknowledging
// holds the program (the pseudo terminal's buffer fills), the page's send queue stays small and
// its connection open, and once it acknowledges again every byte arrives, in order; a shared
// terminal's copy for the assistant keeps the same order, and a key fish printed there with text
// typed ahead into it reaches the assistant masked.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../shell/ws_client.hpp"
#include "ipc/dispatcher.hpp"
#include "mcp/area.hpp"
#include "mcp/plain_text.hpp"
#include "mcp/redact.hpp"
#include "mcp/ring.hpp"
#include "mcp/state.hpp"
#include "runtime/runtime.hpp"
#include "shell/server.hpp"
#include "state/app_state.hpp"
#include "support/skip_unless_ci.hpp"
#include "support/temp_home.hpp"

namespace quorv::pty::testing {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

constexpr std::size_t kFileBytes = 64u << 20;

// Text of every width: ASCII, two-, three- and four-byte characters, so reads split characters.
std::string sample_text(std::size_t bytes) {
    const char* words[] = {"alpha ", "\u00e9t\u00e9 ", "\u20ac42 ", "\U0001F642 ", "line\n", "\u4e2d\u6587 "};
    std::mt19937 rng(7);
    std::string out;
    out.reserve(bytes + 16);
    while (out.size() < bytes) out += words[rng() % 6];
    return out;
}

class PtyFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        state = state::AppState::create(home.data_dir());
        shell::ServerOptions options;
        options.dispatch = ipc::invoke_dispatch;
        auto flow = state->page_flow;
        options.pages = shell::PageHooks{
            .opened = [flow](std::uint64_t page) { flow->page_opened(page); },
            .acked = [flow](std::uint64_t page, std::string_view event,
                            std::uint64_t bytes) { flow->page_acked(page, event, bytes); },
            .gone = [flow](std::uint64_t page) { flow->page_gone(page); },
        };
        server = std::make_unique<shell::Server>(rt.executor(), shell::AssetTable(shell::embedded_assets()),
                                                 std::move(options));
        server->context()->set_app_state(state);
        ASSERT_TRUE(server->listen_on(0));
    }

    void TearDown() override {
        server.reset();
        rt.stop();
    }

    test::UpgradeRequest upgrade() const {
        test::UpgradeRequest r;
        r.target = "/ipc?window=main";
        r.cookie = server->policy().cookie_name() + "=" + server->policy().token().hex();
        return r;
    }

    test::TempHome home;
    runtime::Runtime rt{3, 2};
    std::shared_ptr<state::AppState> state;
    std::unique_ptr<shell::Server> server;
};

struct Frame {
    std::string event;
    std::string text;
};

std::optional<Frame> event_of(const std::string& raw) {
    const json::value v = json::parse(raw);
    const auto& o = v.as_object();
    if (!o.contains("event")) return std::nullopt;
    Frame f;
    f.event = std::string(o.at("event").as_string());
    if (o.at("payload").is_string()) f.text = std::string(o.at("payload").as_string());
    return f;
}

TEST_F(PtyFlow, APausedPageHoldsACatOf64MiBAndThenGetsEveryByteInOrder) {
    const std::string content = sample_text(kFileBytes);
    const auto file = home.root() / "big.txt";
    {
        std::ofstream out(file, std::ios::binary);
        out << content;
    }
    test::WsClient page(server->port(), upgrade());
    ASSERT_TRUE(page.open());
    const std::string args =
        json::serialize(json::object{{"id", "flood"},
                                     {"shell", "/bin/sh"},
                                     {"args", json::array{"-c", "stty -opost; cat '" + file.string() + "'"}},
                                     {"cols", 80},
                                     {"rows", 24}});
    const std::string reply = page.call(1, "pty_spawn", args);
    ASSERT_NE(reply.find("\"resolve\""), std::string::npos) << reply;

    std::string received;
    bool exited = false;
    auto take = [&](const std::string& raw, bool acknowledge) {
        auto f = event_of(raw);
        if (!f) return;
        if (f->event == "pty-exit-flood") exited = true;
        if (f->event != "pty-data-flood") return;
        received += f->text;
        if (acknowledge)
            page.send(R"({"t":"ack","event":"pty-data-flood","bytes":)" + std::to_string(f->text.size()) +
                      "}");
    };
    // The page reads but acknowledges nothing: the window fills and the reader stops.
    for (const auto& raw : page.pending) take(raw, false);
    page.pending.clear();
    constexpr std::size_t kWindow = 512u * 1024u;
    while (received.size() < kWindow) {
        auto raw = page.read(20);
        ASSERT_TRUE(raw) << "the output stopped at " << received.size() << " bytes";
        take(*raw, false);
    }
    std::this_thread::sleep_for(1500ms);
    // Whatever was emitted meanwhile comes before this reply.
    const std::string probe = page.call(2, "pty_resize", R"({"id":"flood","cols":100,"rows":30})");
    ASSERT_NE(probe.find("\"resolve\""), std::string::npos) << probe;
    for (const auto& raw : page.pending) take(raw, false);
    page.pending.clear();
    const std::size_t held_at = received.size();
    EXPECT_LT(held_at, kWindow + 64u * 1024u) << "the program is held by the window, not read to the end";
    auto connection = server->context()->hub().find("main");
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(connection->closed());
    EXPECT_LT(connection->stats().peak_bytes, 2u << 20) << "the page's queue stays small";

    // Acknowledging again releases it: the rest arrives.
    page.send(R"({"t":"ack","event":"pty-data-flood","bytes":)" + std::to_string(held_at) + "}");
    while (!exited) {
        auto raw = page.read(20);
        ASSERT_TRUE(raw) << "the output stopped after " << received.size() << " bytes";
        take(*raw, true);
    }
    EXPECT_FALSE(connection->closed());
    EXPECT_LT(connection->stats().peak_bytes, 4u << 20);
    ASSERT_EQ(received.size(), content.size());
    EXPECT_TRUE(received == content) << "every byte, in order";
    (void)page.call(3, "pty_close", R"({"id":"flood"})");
}

// A terminal shared with the assistant: its ring ends with the newest output, every piece counted
// once, in order, whether the registry was free (each piece goes in at once) or held by an agent
// reading it (pieces queue and go in once it is free); the page gets everything meanwhile.
TEST_F(PtyFlow, ASharedTerminalsOutputReachesTheAssistantsRingInOrder) {
    const std::string content = sample_text(1u << 20);
    const auto file = home.root() / "shared.txt";
    {
        std::ofstream out(file, std::ios::binary);
        out << content;
    }
    std::shared_ptr<mcp::McpState> mcp = state->slot<mcp::McpArea>().state;
    test::WsClient page(server->port(), upgrade());
    ASSERT_TRUE(page.open());
    auto ring_of = [&](const std::string& id) {
        return rt.block_on(
            [](std::shared_ptr<mcp::McpState> s,
               std::string id) -> boost::asio::awaitable<std::pair<std::uint64_t, std::string>> {
                auto guard = co_await s->sessions.read();
                const mcp::SharedSession& session = guard->at(id);
                co_return std::pair{session.output_seq, session.output.text()};
            }(mcp, id));
    };
    const std::string tail = content.substr(content.size() - mcp::kRingBytes);
    int call = 1;
    for (const bool agent_reading : {false, true}) {
        SCOPED_TRACE(agent_reading ? "an agent holds the registry" : "the registry is free");
        const std::string id = agent_reading ? "held" : "free";
        rt.block_on(mcp->share_session(id, mcp::SessionKind::local, "localhost", ""));
        std::optional<runtime::RwLock<mcp::SessionMap>::ReadGuard> reading;
        if (agent_reading) {
            reading = rt.block_on([](std::shared_ptr<mcp::McpState> s)
                                      -> boost::asio::awaitable<runtime::RwLock<mcp::SessionMap>::ReadGuard> {
                co_return co_await s->sessions.read();
            }(mcp));
        }
        const std::string args = json::serialize(
            json::object{{"id", id},
                         {"shell", "/bin/sh"},
                         {"args", json::array{"-c", "stty -opost; cat '" + file.string() + "'"}},
                         {"cols", 80},
                         {"rows", 24}});
        const std::string reply = page.call(call++, "pty_spawn", args);
        ASSERT_NE(reply.find("\"resolve\""), std::string::npos) << reply;
        std::string received;
        std::uint64_t events = 0;
        bool exited = false;
        auto take = [&](const std::string& raw) {
            auto f = event_of(raw);
            if (!f) return;
            if (f->event == "pty-exit-" + id) exited = true;
            if (f->event != "pty-data-" + id) return;
            received += f->text;
            ++events;
            page.send(R"({"t":"ack","event":"pty-data-)" + id + R"(","bytes":)" +
                      std::to_string(f->text.size()) + "}");
        };
        for (const auto& raw : page.pending) take(raw);
        page.pending.clear();
        while (!exited) {
            auto raw = page.read(20);
            ASSERT_TRUE(raw) << "the output stopped after " << received.size() << " bytes";
            take(*raw);
        }
        EXPECT_TRUE(received == content) << "the page gets every byte, in order";
        if (agent_reading) {
            EXPECT_EQ((*reading)->at(id).output_seq, 0u) << "the pieces wait while an agent reads";
            reading.reset();
        }
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        auto [seq, text] = ring_of(id);
        while (seq < events && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(5ms);
            std::tie(seq, text) = ring_of(id);
        }
        EXPECT_EQ(seq, events) << "every piece counts once";
        EXPECT_TRUE(text == tail) << "the ring ends with the newest output";
        (void)page.call(call++, "pty_close", R"({"id":")" + id + R"("})");
    }
}

// A real fish in a shared local terminal prints a private key's body without its framing lines
// (`grep -v KEY`) while the user has typed the next command ahead: the terminal echoes the typed
// text onto the body's first row. The assistant's read of that terminal shows no row of the key.
// The command waits on a FIFO until the echo has come, so the typed text lands there every run.
TEST_F(PtyFlow, AKeyFishPrintsWithTextTypedAheadReachesTheAssistantMasked) {
    const std::filesystem::path fish = "/usr/bin/fish";
    if (!std::filesystem::exists(fish)) QUORV_SKIP_UNLESS_CI("fish is not installed");
    const std::string row1 = "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW";
    const std::string row2 = "QuorvKeyBodyMarkerQyNTUxOQAAACBQ0t8Y2h0dXJuZWQgdGhpcyBrZXkgaW50byBhIHR";
    const std::string row3 = "RlcnN0IGZpeHR1cmUAAAAJ";
    const auto key = home.root() / "deploy_key";
    test::write_file(key, "-----BEGIN OPENSSH PRIVATE KEY-----\n" + row1 + "\n" + row2 + "\n" + row3 +
                              "\n-----END OPENSSH PRIVATE KEY-----\n");
    const auto gate = home.root() / "go";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);

    std::shared_ptr<mcp::McpState> mcp = state->slot<mcp::McpArea>().state;
    rt.block_on(mcp->share_session("fish", mcp::SessionKind::local, "localhost", ""));
    test::WsClient page(server->port(), upgrade());
    ASSERT_TRUE(page.open());
    const std::string args = json::serialize(json::object{
        {"id", "fish"},
        {"shell", fish.string()},
        {"args", json::array{"--no-config", "-C",
                             "set -g fish_greeting ''; function fish_prompt; printf 'local$ '; end"}},
        {"cols", 120},
        {"rows", 30}});
    int call = 1;
    const std::string reply = page.call(call++, "pty_spawn", args);
    ASSERT_NE(reply.find("\"resolve\""), std::string::npos) << reply;
    std::string received;
    std::uint64_t events = 0;
    auto take = [&](const std::string& raw) {
        auto f = event_of(raw);
        if (!f || f->event != "pty-data-fish") return;
        received += f->text;
        ++events;
        page.send(R"({"t":"ack","event":"pty-data-fish","bytes":)" + std::to_string(f->text.size()) + "}");
    };
    // Reads until `done` holds of what the page got since `from`.
    auto until = [&](std::size_t from, auto done, const char* what) {
        for (const auto& raw : page.pending) take(raw);
        page.pending.clear();
        while (!done(mcp::without_terminal_controls(received.substr(from)))) {
            auto raw = page.read(20);
            if (!raw) return ::testing::AssertionFailure() << what << "; the page got " << received;
            take(*raw);
        }
        return ::testing::AssertionSuccess();
    };
    auto type = [&](const std::string& text) {
        json::array bytes;
        for (const char c : text) bytes.push_back(static_cast<unsigned char>(c));
        const std::string answer =
            page.call(call++, "pty_write", json::serialize(json::object{{"id", "fish"}, {"data", bytes}}));
        ASSERT_NE(answer.find("\"resolve\""), std::string::npos) << answer;
    };
    auto has = [](std::string text) {
        return [text](const std::string& shown) { return shown.find(text) != std::string::npos; };
    };

    ASSERT_TRUE(until(0, has("local$ "), "the prompt"));
    std::size_t mark = received.size();
    type("/bin/echo armed; cat " + gate.string() + " >/dev/null; grep -v KEY " + key.string() + "\r");
    // fish runs the commands with the terminal's own modes: what is typed now is echoed at once.
    ASSERT_TRUE(until(mark, has("armed\n"), "the commands' start"));
    mark = received.size();
    type("cat /");
    ASSERT_TRUE(until(mark, has("cat /"), "the echo of the typed-ahead text"));
    mark = received.size();
    {
        const int fd = ::open(gate.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_TRUE(until(
        mark,
        [&](const std::string& shown) {
            return shown.find(row3) != std::string::npos && shown.find("local$ cat /") != std::string::npos;
        },
        "the key's rows and the next prompt"));

    const auto give_up = std::chrono::steady_clock::now() + 30s;
    auto read_ring = [&] {
        return rt.block_on([](std::shared_ptr<mcp::McpState> s)
                               -> boost::asio::awaitable<std::pair<std::uint64_t, std::string>> {
            auto guard = co_await s->sessions.read();
            const mcp::SharedSession& session = guard->at("fish");
            co_return std::pair{session.output_seq, session.recent_lines(500)};
        }(mcp));
    };
    auto [seq, lines] = read_ring();
    while (seq < events && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(5ms);
        std::tie(seq, lines) = read_ring();
    }
    // The ring has all the page got (fish may have written more since, such as its prompt's repaint).
    ASSERT_GE(seq, events);
    // The case itself: the echo stands before the first row on its line.
    const std::string shown = mcp::without_terminal_controls(lines);
    ASSERT_NE(shown.find("cat /" + row1), std::string::npos) << shown;
    const mcp::RedactionResult read = mcp::redact_secrets(lines);
    for (const std::string& row : {row1, row2, row3, std::string("QuorvKeyBodyMarker")})
        EXPECT_EQ(read.text.find(row), std::string::npos) << read.text;
    EXPECT_NE(read.text.find("local$ cat /"), std::string::npos) << read.text;
    EXPECT_EQ(read.count, 1u);
    type("\x03");
    type("exit\r");
    (void)page.call(call++, "pty_close", R"({"id":"fish"})");
}

}  // namespace
}  // namespace quorv::pty::testing
