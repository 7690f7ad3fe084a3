// The front-end channel against real sockets on 127.0.0.1: the access checks, the /ipc calls
// through the real dispatcher, events per window, and the bounded send queue.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "ipc/dispatcher.hpp"
#include "runtime/runtime.hpp"
#include "shell/server.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/unlocked_vault.hpp"
#include "ws_client.hpp"

namespace quorv::shell {
namespace {

using test::http_get;
using test::HttpRequest;
using test::UpgradeRequest;
using test::WsClient;

// Talks to a running server as a page would, while also using the server object directly for its
// emitter, stream channels and connection statistics. A test calls start first, with lower send
// limits where it needs them, because the port, token and cookie come from the running server.
// Calls that reach the dispatcher are counted on the way, which shows how far a request got.
// Several tests make a call just to have a connection or channel registered before the server side
// uses it. What the server sends is then read back in order.
HttpRequest get(std::string target, std::map<std::string, std::string> headers = {}, std::string host = {}) {
    HttpRequest r;
    r.target = std::move(target);
    r.headers = std::move(headers);
    r.host = std::move(host);
    return r;
}

// An empty cookie stands for none. An origin of "-" asks for a request without that header, which
// is not the same as leaving the argument empty.
UpgradeRequest up(std::string target, std::string cookie, std::string origin = {}, std::string host = {}) {
    UpgradeRequest r;
    r.target = std::move(target);
    r.cookie = std::move(cookie);
    r.origin = std::move(origin);
    r.host = std::move(host);
    return r;
}

class ChannelTest : public ::testing::Test {
  protected:
    // Not a SetUp, because the send limits have to be known before the server is built. Until it
    // has run, server is null and port is 0.
    void start(SendLimits limits = {}) {
        ServerOptions options;
        options.limits = limits;
        options.dispatch = [this](dispatch::FrontendCall call) {
            // Counted before the dispatcher runs, so a command it does not know counts as well.
            ++calls_run;
            return ipc::invoke_dispatch(std::move(call));
        };
        server = std::make_unique<Server>(rt.executor(), AssetTable(embedded_assets()), std::move(options));
        server->context()->set_app_state(state::AppState::create(home.data_dir()));
        // The path lies in the temporary home, so test runs do not share it.
        ASSERT_TRUE(server->listen(home.data_dir() / "shell-port"));
        port = server->port();
    }

    std::string token() const { return server->policy().token().hex(); }
    std::string cookie() const { return server->policy().cookie_name() + "=" + token(); }
    UpgradeRequest upgrade(std::string window = "main") const {
        UpgradeRequest r;
        r.target = "/ipc?window=" + window;
        r.cookie = cookie();
        return r;
    }

    test::TempHome home;
    runtime::Runtime rt{4, 1};
    std::unique_ptr<Server> server;
    std::uint16_t port = 0;
    // Atomic because the dispatch callback may run on a runtime thread while the test reads the
    // count.
    std::atomic<int> calls_run{0};
};

TEST_F(ChannelTest, TokenSetsAStrictCookieAndThePageIsServed) {
    start();
    auto boot = http_get(port, get("/?token=" + token() + "&editor=true"));
    EXPECT_EQ(boot.result_int(), 303);
    // The redirect takes the token out of the address and keeps the other parameter.
    EXPECT_EQ(boot[boost::beast::http::field::location], "/?editor=true");
    // The whole header is compared, so an added or missing attribute fails as well.
    EXPECT_EQ(boot[boost::beast::http::field::set_cookie], cookie() + "; HttpOnly; SameSite=Strict; Path=/");

    auto page = http_get(port, get("/settings", {{"Cookie", cookie()}}));
    EXPECT_EQ(page.result_int(), 200);
    EXPECT_EQ(page[boost::beast::http::field::content_type], "text/html; charset=utf-8");
    // /settings is a route inside the page, not a file, and is answered with the index page.
    EXPECT_EQ(page.body(), AssetTable(embedded_assets()).get("/index.html").value());

    // The client offers gzip first, but br is chosen. The body must equal the stored compressed
    // bytes, so nothing is compressed again for the request.
    auto br = http_get(port, get("/", {{"Cookie", cookie()}, {"Accept-Encoding", "gzip, br"}}));
    EXPECT_EQ(br[boost::beast::http::field::content_encoding], "br");
    const AssetEntry* index = AssetTable(embedded_assets()).find("/index.html");
    EXPECT_EQ(br.body(),
              std::string(reinterpret_cast<const char*>(index->compressed.data()), index->compressed.size()));
}

TEST_F(ChannelTest, EveryUnauthorisedRequestGets403AndRunsNothing) {
    start();
    const std::string good = cookie();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    struct HttpCase {
        const char* name;
        HttpRequest request;
    };
    // The last case pairs the right token with a wrong host: the token alone does not open the
    // door.
    const HttpCase http_cases[] = {
        {"no cookie", get("/")},
        {"wrong token", get("/?token=" + std::string(64, '0'))},
        {"wrong cookie", get("/", {{"Cookie", server->policy().cookie_name() + "=" + std::string(64, '0')}})},
        {"wrong host", get("/", {{"Cookie", good}}, "evil.example:" + std::to_string(port))},
        {"token with wrong host", get("/?token=" + token(), {}, "evil.example")},
    };
    for (const auto& c : http_cases) {
        auto res = http_get(port, c.request);
        EXPECT_EQ(res.result_int(), 403) << c.name;
        // A refusal must not hand out the cookie, since its value is the token itself.
        EXPECT_TRUE(res[boost::beast::http::field::set_cookie].empty()) << c.name;
    }
    struct WsCase {
        const char* name;
        UpgradeRequest request;
    };
    // The token in the address serves for loading the page, not for /ipc, where the cookie is
    // required. The label a%20b decodes to one with a space in it.
    const WsCase ws_cases[] = {
        {"no cookie", up("/ipc?window=main", "")},
        {"foreign origin", up("/ipc?window=main", good, "http://evil.example")},
        {"no origin", up("/ipc?window=main", good, "-")},
        {"wrong host", up("/ipc?window=main", good, "", "evil.example:" + std::to_string(port))},
        {"token instead of cookie", up("/ipc?window=main&token=" + token(), "")},
        {"bad label", up("/ipc?window=a%20b", good)},
    };
    for (const auto& c : ws_cases) {
        WsClient ws(port, c.request);
        // These fail at the handshake with a status, unlike a page competing for a label, which is
        // let in and then closed.
        EXPECT_FALSE(ws.open()) << c.name;
        EXPECT_EQ(ws.status(), 403u) << c.name;
    }
    // Two separate counts have to stay at zero: the one kept by this fixture's callback and the
    // server's own.
    EXPECT_EQ(calls_run.load(), 0);
    EXPECT_EQ(server->calls_delivered(), 0u);
}

TEST_F(ChannelTest, CallsReachTheDispatcherAndTheirAnswersComeBack) {
    start();
    WsClient ws(port, upgrade());
    ASSERT_TRUE(ws.open()) << ws.status();
    EXPECT_EQ(ws.call(1, "get_close_to_tray"), R"({"t":"resolve","id":1,"value":false})");
    // A page without a window has no tray to keep Quorv in: the answer says so.
    EXPECT_EQ(
        ws.call(2, "set_close_to_tray", R"({"enabled":true})"),
        R"({"t":"reject","id":2,"error":"This desktop shows no system tray, so Quorv cannot keep running there when its window closes."})");
    // The rejected call must not have changed the setting.
    EXPECT_EQ(ws.call(3, "get_close_to_tray"), R"({"t":"resolve","id":3,"value":false})");
    EXPECT_EQ(ws.call(4, "no_such_command"),
              R"({"t":"reject","id":4,"error":"Command `no_such_command` not found"})");
    // Ids 1 to 4 all got through, including the unknown command, whose rejection comes back
    // through the same path.
    EXPECT_EQ(calls_run.load(), 4);
    // Shell plug-in commands: the window permissions first, then the headless answers.
    EXPECT_EQ(ws.call(5, "plugin:window|maximize"),
              R"({"t":"reject","id":5,"error":"Command plugin:window|maximize not allowed by ACL"})");
    // This one passes the window permissions and fails for want of a desktop, whereas maximize
    // above was stopped by the permissions.
    EXPECT_EQ(ws.call(6, "plugin:dialog|open"),
              R"({"t":"reject","id":6,"error":"Native dialogs are not available in headless mode."})");
    EXPECT_EQ(ws.call(7, "plugin:opener|open_url", R"({"url":"file:///etc/passwd"})"),
              R"({"t":"reject","id":7,"error":"Not allowed to open url file:///etc/passwd"})");
    // Still 4 after ids 5 to 7, so the shell answered those itself.
    EXPECT_EQ(calls_run.load(), 4) << "plug-in commands never reach the dispatcher";
}

TEST_F(ChannelTest, EditorWindowsAreHeldToTheirCapability) {
    start();
    WsClient editor(port, upgrade("editor-window"));
    ASSERT_TRUE(editor.open());
    // The same command is tried under two labels: the editor is refused by its permissions, while
    // "main" below gets a value. Ordinary commands stay open to both.
    EXPECT_EQ(editor.call(1, "plugin:autostart|is_enabled"),
              R"({"t":"reject","id":1,"error":"Command plugin:autostart|is_enabled not allowed by ACL"})");
    EXPECT_EQ(editor.call(2, "get_close_to_tray"), R"({"t":"resolve","id":2,"value":false})");
    WsClient main(port, upgrade("main"));
    EXPECT_EQ(main.call(1, "plugin:autostart|is_enabled"), R"({"t":"resolve","id":1,"value":false})");
}

TEST_F(ChannelTest, EventsReachAllWindowsOrTheNamedOne) {
    start();
    WsClient main(port, upgrade("main"));
    WsClient editor(port, upgrade("editor-1"));
    ASSERT_TRUE(main.open() && editor.open());
    // Both connections are registered once each has had an answer.
    (void)main.call(1, "get_close_to_tray");
    (void)editor.call(1, "get_close_to_tray");
    // Sent before the event for all windows on purpose. If it leaked to "main", it would be the
    // first frame read there and the check below would fail.
    ASSERT_TRUE(server->emitter().emit_json_to("editor-1", "only-editor", R"({"a":1})"));
    // The second argument is JSON text, so "null" arrives as a null payload and not as a string.
    ASSERT_TRUE(server->emitter().emit_json("to-all", "null"));
    EXPECT_EQ(editor.read(), R"({"t":"event","event":"only-editor","payload":{"a":1}})");
    EXPECT_EQ(editor.read(), R"({"t":"event","event":"to-all","payload":null})");
    EXPECT_EQ(main.read(), R"({"t":"event","event":"to-all","payload":null})")
        << "main never saw only-editor";
    // A page can relay an event to another window through the shell.
    EXPECT_EQ(main.call(2, "plugin:event|emit_to", R"({"target":"editor-1","event":"hello","payload":[1]})"),
              R"({"t":"resolve","id":2,"value":null})");
    // The relayed event looks just like one from the server, and the sender gets a plain null as
    // its own answer.
    EXPECT_EQ(editor.read(), R"({"t":"event","event":"hello","payload":[1]})");
    // A name with a space and an exclamation mark is refused, which the return value reports.
    EXPECT_FALSE(server->emitter().emit_json("bad name!", "null"));
}

TEST_F(ChannelTest, StreamChannelsCarryJsonAndBinaryFramesInOrder) {
    start();
    WsClient ws(port, upgrade("main"));
    (void)ws.call(1, "no_such_command", R"({"onEvent":{"__channel":9}})");
    // Channel 9 exists because the call above named it in its arguments, even though the command
    // was unknown. No call named 8.
    EXPECT_EQ(server->context()->stream_channel("main", 8), nullptr) << "only channels the page created";
    auto channel = server->context()->stream_channel("main", 9);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->send_json(R"({"x":1})"));
    const std::uint8_t bytes[] = {7, 8, 9};
    EXPECT_TRUE(channel->send_bytes(bytes));
    EXPECT_EQ(ws.read(), R"({"t":"channel","channel":9,"index":0,"payload":{"x":1}})");
    // The binary frame holds the channel as four little-endian bytes, 09 00 00 00, then the index,
    // 01 00 00 00, then the data. The index is 1 because JSON and binary frames share one count.
    // The length of 11 is given because the text contains zero bytes.
    EXPECT_EQ(ws.read(), std::string("\x09\0\0\0\x01\0\0\0\x07\x08\x09", 11));
}

TEST_F(ChannelTest, ASlowReaderCannotGrowTheQueueWithoutBound) {
    SendLimits limits;
    limits.bulk_bytes = 256 * 1024;
    limits.max_bytes = 2 * 1024 * 1024;
    // An hour keeps the stall timer out of the test, so the cut-off further down can come from
    // size alone.
    limits.stall_timeout = std::chrono::hours(1);
    start(limits);
    WsClient ws(port, upgrade("main"));
    (void)ws.call(1, "no_such_command", R"({"frames":{"__channel":1}})");
    auto channel = server->context()->stream_channel("main", 1);
    ASSERT_NE(channel, nullptr);
    auto connection = server->context()->hub().find("main");
    ASSERT_NE(connection, nullptr);
    // The page reads nothing from now on: 64 MiB of bulk frames must mostly be dropped.
    std::vector<std::uint8_t> frame(64 * 1024, 0xab);
    int accepted = 0, dropped = 0;
    // The conditional picks which counter to raise. How many frames get through depends on the
    // socket buffers, so the test asks just for some drops and for matching counts.
    for (int i = 0; i < 1024; ++i) (channel->send_bytes(frame) ? accepted : dropped)++;
    EXPECT_GT(dropped, 0);
    auto stats = connection->stats();
    // Leaves room for one frame crossing the bulk limit: 262144 + 65536 = 327680 bytes.
    EXPECT_LE(stats.peak_bytes, 256u * 1024 + frame.size());
    EXPECT_EQ(stats.dropped_frames, static_cast<std::uint64_t>(dropped));
    // JSON frames are never dropped: they queue up to the hard limit, then the page is cut off.
    const std::string payload = "\"" + std::string(64 * 1024, 'j') + "\"";
    int json_accepted = 0;
    // Ends when a send is refused. About 32 such messages fill 2 MiB, plus what the sockets take,
    // so 10000 is far out of reach unless the limit fails.
    while (channel->send_json(payload)) {
        ASSERT_LT(++json_accepted, 10000) << "the queue grew without bound";
    }
    EXPECT_TRUE(connection->closed());
    // One message may cross the limit, and the extra 64 bytes cover the JSON wrapped around the
    // payload.
    EXPECT_LE(connection->stats().peak_bytes, 2u * 1024 * 1024 + payload.size() + 64);
    // The connection is gone, so this is refused for good and not dropped for lack of room.
    EXPECT_FALSE(channel->send_bytes(frame));
}

TEST_F(ChannelTest, NoMessagePastThePageLimitIsSentAndThePageKeepsItsConnection) {
    SendLimits limits;
    limits.message_bytes = 64 * 1024;
    start(limits);
    test::unlock_with_random_keys(*server->context()->app_state(), rt);
    WsClient ws(port, upgrade("main"));
    ASSERT_TRUE(ws.open()) << ws.status();
    // 102400 bytes are exactly 100 KB; the JSON around the value pushes the reply just past that,
    // which the sentence reports as 101 KB.
    const std::string big(100 * 1024, 'v');
    // The limit holds for what the server sends, so a call larger than 64 KB still gets in.
    ASSERT_EQ(ws.call(1, "settings_set", R"({"key":"note","value":")" + big + R"("})"),
              R"({"t":"resolve","id":1,"value":null})");

    // A reply past the limit rejects its call with a sentence.
    EXPECT_EQ(ws.call(2, "settings_get", R"({"key":"note"})"),
              R"({"t":"reject","id":2,"error":"The answer of `settings_get` is 101 KB, more than the 64 KB )"
              R"(one message to the page may hold; it was not sent."})");
    // So does a rejection past it (a name the table does not hold, echoed in its sentence).
    const std::string long_name(80 * 1024, 'n');
    // The usual "not found" sentence would repeat the 80 KB name and pass the limit itself.
    const std::string refused = ws.call(3, long_name);
    EXPECT_TRUE(refused.starts_with(R"({"t":"reject","id":3,"error":"The answer of `nnnn)"))
        << refused.substr(0, 80);
    // The sentence sent instead may show just the start of the name, or it would be too large
    // again.
    EXPECT_LT(refused.size(), 1024u);

    // An event or a channel message past it is left out; what follows arrives.
    EXPECT_TRUE(server->emitter().emit_json("big", "\"" + big + "\""));
    // The oversized event above still reports success, so its absence shows in the next frame read
    // being this one.
    ASSERT_TRUE(server->emitter().emit_json("small", "1"));
    EXPECT_EQ(ws.read(), R"({"t":"event","event":"small","payload":1})");
    (void)ws.call(4, "no_such_command", R"({"onEvent":{"__channel":5}})");
    auto channel = server->context()->stream_channel("main", 5);
    ASSERT_NE(channel, nullptr);
    // Unlike the emitter, the channel reports the refusal. The message also uses up no index: the
    // next one is still numbered 0.
    EXPECT_FALSE(channel->send_json("\"" + big + "\""));
    EXPECT_TRUE(channel->send_json("2"));
    EXPECT_EQ(ws.read(), R"({"t":"channel","channel":5,"index":0,"payload":2})");

    // The page is still connected, and the answer within the limit comes back whole.
    auto connection = server->context()->hub().find("main");
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(connection->closed());
    // The four are the reply to call 2, the rejection of call 3, the large event and the large
    // channel message.
    EXPECT_EQ(connection->stats().too_large_frames, 4u);
    // Overwrites the large value, so that reading the same key now fits within the limit.
    ASSERT_EQ(ws.call(6, "settings_set", R"({"key":"note","value":"short"})"),
              R"({"t":"resolve","id":6,"value":null})");
    EXPECT_EQ(ws.call(7, "settings_get", R"({"key":"note"})"), R"({"t":"resolve","id":7,"value":"short"})");
}

}  // namespace
}  // namespace quorv::shell
