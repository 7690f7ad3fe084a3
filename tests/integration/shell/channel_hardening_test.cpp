// The front-end channel against pages that misbehave or compete: two pages for one window label,
// frames that cannot be read, stream channels that end, and HTTP requests that bend the rules.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "ipc/dispatcher.hpp"
#include "runtime/runtime.hpp"
#include "shell/frames.hpp"
#include "shell/server.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "ws_client.hpp"

namespace quorv::shell {
namespace {

using test::raw_request;
using test::UpgradeRequest;
using test::WsClient;

// Checks over real sockets how the server settles claims by several pages to one window label,
// answers unreadable frames, retires ended stream channels and replies to odd HTTP requests. The
// fixture builds a server for each test, and clients connect with the cookie taken from that
// server's policy. A page counts as holding its label once a call is answered, and as refused or
// displaced once its connection ends with the expected close code. Expectations follow the order
// in which the server sends, since a client reads the next frame waiting for it. The HTTP test
// skips the WebSocket client and sends raw request text.
class HardeningTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ServerOptions options;
        options.dispatch = [](dispatch::FrontendCall call) { return ipc::invoke_dispatch(std::move(call)); };
        server = std::make_unique<Server>(rt.executor(), AssetTable(embedded_assets()), std::move(options));
        // The state is in place before the server listens, so no call can arrive ahead of it.
        server->context()->set_app_state(state::AppState::create(home.data_dir()));
        // Port 0 lets the system pick a free port, so the real number has to be read back
        // afterwards.
        ASSERT_TRUE(server->listen_on(0));
        port = server->port();
    }

    std::string cookie() const {
        return server->policy().cookie_name() + "=" + server->policy().token().hex();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    // The query goes into the target as written, so a caller passes text that is already valid in
    // a URL.
    UpgradeRequest page(std::string query) const {
        UpgradeRequest r;
        r.target = "/ipc?" + query;
        r.cookie = cookie();
        return r;
    }
    // A page that holds its label answers calls.
    static bool answers(WsClient& ws) {
        // The whole reply is compared, id included, so a frame of another kind waiting in the
        // connection also counts as no answer.
        return ws.call(99, "get_close_to_tray") == R"({"t":"resolve","id":99,"value":false})";
    }
    // A page that was refused or displaced is closed with the "open elsewhere" code and sentence.
    static void expect_elsewhere(WsClient& ws, const char* what) {
        // The read has to come first: it waits for the connection to end, after which the close
        // code and reason can be checked. A frame still waiting would fail this line.
        EXPECT_EQ(ws.read(5), std::nullopt) << what;
        EXPECT_EQ(ws.close_code(), 4001u) << what;
        EXPECT_EQ(ws.close_reason(), "Quorv is open in another tab or window.") << what;
    }

    // Members are destroyed in reverse order: the server goes first, then the runtime whose
    // executor it was given, and last the directory that holds its state.
    test::TempHome home;
    runtime::Runtime rt{4, 1};
    std::unique_ptr<Server> server;
    std::uint16_t port = 0;
};

TEST_F(HardeningTest, ASecondPageForALabelIsToldAndMayTakeOver) {
    WsClient first(port, page("window=main"));
    ASSERT_TRUE(first.open());
    // An open socket does not yet prove that the label is held. Waiting for an answer fixes the
    // order, so the second page really arrives second.
    ASSERT_TRUE(answers(first));
    WsClient second(port, page("window=main"));
    // The refusal comes after the handshake because a browser does not show a page's script why an
    // upgrade failed, while a close code and reason do reach it.
    ASSERT_TRUE(second.open()) << "the page is told, not refused at the door";
    expect_elsewhere(second, "second page");
    EXPECT_TRUE(answers(first)) << "the first page keeps its label";
    // Events go by label, so this shows that "main" still leads to the first connection after the
    // refusal.
    ASSERT_TRUE(server->emitter().emit_json_to("main", "ping", "1"));
    EXPECT_EQ(first.read(), R"({"t":"event","event":"ping","payload":1})");

    // The one difference from the refused second page is takeover=1, which turns the outcome
    // round.
    WsClient third(port, page("window=main&takeover=1"));
    ASSERT_TRUE(third.open());
    ASSERT_TRUE(answers(third));
    expect_elsewhere(first, "displaced page");
    ASSERT_TRUE(server->emitter().emit_json_to("main", "ping", "2"));
    EXPECT_EQ(third.read(), R"({"t":"event","event":"ping","payload":2})");
}

TEST_F(HardeningTest, ATabLoadedAgainKeepsItsLabelBeforeItsOldPageHasGone) {
    WsClient old_page(port, page("window=main&tab=tab-1"));
    ASSERT_TRUE(answers(old_page));
    // The reload's page connects while the old page's connection is still open.
    WsClient reloaded(port, page("window=main&tab=tab-1"));
    ASSERT_TRUE(answers(reloaded)) << "the same tab loaded again holds the label";
    expect_elsewhere(old_page, "the tab's old page");

    WsClient other_tab(port, page("window=main&tab=tab-2"));
    ASSERT_TRUE(other_tab.open());
    expect_elsewhere(other_tab, "another tab");
    // The underscore makes tab_1 an invalid tab name. The page is still allowed to connect, then
    // is turned away like any other tab.
    WsClient no_name(port, page("window=main&tab=tab_1"));
    ASSERT_TRUE(no_name.open());
    expect_elsewhere(no_name, "a tab name that is not one");
    EXPECT_TRUE(answers(reloaded));
}

TEST_F(HardeningTest, AWindowTheShellOpenedHoldsItsLabel) {
    const std::string key = server->window_key("main");
    ASSERT_EQ(key.size(), 64u);
    // Asking again must return the same key, or a window opened with the first one could not
    // reload.
    EXPECT_EQ(server->window_key("main"), key) << "one key per label";
    EXPECT_NE(server->window_key("editor-window"), key);

    WsClient tab(port, page("window=main"));
    ASSERT_TRUE(answers(tab));
    // The key displaces the browser page without takeover=1.
    WsClient window(port, page("window=main&window_key=" + key));
    ASSERT_TRUE(answers(window));
    expect_elsewhere(tab, "browser page displaced by the window");

    struct Case {
        const char* name;
        std::string query;
    };
    // Once a keyed window holds the label, takeover=1 no longer helps, though it wins against an
    // ordinary page. A key is also tied to its label: the one for "editor-window" does not open
    // "main".
    const Case intruders[] = {
        {"no key", "window=main"},
        {"no key, taking over", "window=main&takeover=1"},
        {"wrong key, taking over", "window=main&takeover=1&window_key=" + std::string(64, '0')},
        {"the key of another window", "window=main&window_key=" + server->window_key("editor-window")},
    };
    for (const auto& c : intruders) {
        WsClient intruder(port, page(c.query));
        ASSERT_TRUE(intruder.open()) << c.name;
        expect_elsewhere(intruder, c.name);
        // Checked after each intruder, so a failure names the one that disturbed the window.
        EXPECT_TRUE(answers(window)) << c.name;
    }
    // A reload of the window itself replaces its old page.
    WsClient reloaded(port, page("window=main&window_key=" + key));
    ASSERT_TRUE(answers(reloaded));
    expect_elsewhere(window, "the window's old page");
}

TEST_F(HardeningTest, EveryFrameWithAnIdIsAnswered) {
    WsClient ws(port, page("window=main"));
    ASSERT_TRUE(ws.open());
    // The two depths lie on either side of the frame reader's limit. 500 levels get through, and
    // the command ignores the unknown argument; 5000 levels are rejected.
    const std::string deep_unknown = std::string(500, '[') + std::string(500, ']');
    const std::string too_deep = std::string(5000, '[') + std::string(5000, ']');
    struct Case {
        const char* name;
        std::string frame;
        std::string answer;
    };
    // The id has to be recovered even when the rest of the frame is useless: id 15 stands after
    // 5000 nested arrays, and id 17 in text that breaks off inside a string.
    const Case cases[] = {
        {"command not a string", R"({"t":"invoke","id":11,"cmd":3})",
         R"({"t":"reject","id":11,"error":"The message is not a valid command call."})"},
        {"arguments not an object", R"({"t":"invoke","id":12,"cmd":"x","args":[1]})",
         R"({"t":"reject","id":12,"error":"The message is not a valid command call."})"},
        {"not an invoke frame", R"({"t":"resolve","id":13})",
         R"({"t":"reject","id":13,"error":"The message is not a valid command call."})"},
        {"arguments nested deeper than the frame reader goes",
         R"({"t":"invoke","id":14,"cmd":"get_close_to_tray","args":{"x":)" + too_deep + "}}",
         R"({"t":"reject","id":14,"error":"The message is nested too deeply."})"},
        {"id after the deep part", R"({"t":"invoke","args":{"x":)" + too_deep + R"(},"cmd":"x","id":15})",
         R"({"t":"reject","id":15,"error":"The message is nested too deeply."})"},
        {"unknown argument nested deeply",
         R"({"t":"invoke","id":16,"cmd":"get_close_to_tray","args":{"x":)" + deep_unknown + "}}",
         R"({"t":"resolve","id":16,"value":false})"},
        {"truncated after the id", R"({"t":"invoke","id":17,"cmd":"get_clo)",
         R"({"t":"reject","id":17,"error":"The message is not a valid command call."})"},
    };
    // The cases share one connection, so a frame that closed it would make the later ones fail
    // too.
    for (const auto& c : cases) {
        ws.send(c.frame);
        EXPECT_EQ(ws.read(), c.answer) << c.name;
    }
    EXPECT_TRUE(answers(ws)) << "the connection stays open";
}

TEST_F(HardeningTest, AFrameWithoutAnIdClosesTheConnectionWithAReason) {
    // With no usable id there is no call to reject, so closing is the one answer left. An id in
    // quotes, "7", counts as none.
    for (const std::string frame :
         {"not json", R"({"t":"invoke","cmd":"x"})", R"({"t":"invoke","id":"7"})", "[1]"}) {
        // Each frame needs a new connection, and the label must be free again by then; otherwise
        // the close code would be 4001 instead of 1008.
        WsClient ws(port, page("window=main"));
        ASSERT_TRUE(ws.open());
        ws.send(frame);
        EXPECT_EQ(ws.read(), std::nullopt) << frame;
        EXPECT_EQ(ws.close_code(), 1008u) << frame;
        EXPECT_EQ(ws.close_reason(), "The message is not a valid command call.") << frame;
    }
}

TEST_F(HardeningTest, AnEndedStreamChannelIsAnnouncedAndReleased) {
    WsClient ws(port, page("window=main"));
    (void)ws.call(1, "no_such_command", R"({"a":{"__channel":4},"b":{"__channel":5}})");
    auto connection = server->context()->hub().find("main");
    ASSERT_NE(connection, nullptr);
    // The command is unknown and gets rejected, yet the two channels named in its arguments are
    // open.
    EXPECT_EQ(connection->open_channels(), 2u);
    auto channel = server->context()->stream_channel("main", 4);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->send_json("1"));
    EXPECT_TRUE(channel->send_json("2"));
    channel->end();
    // A repeated end must do no harm.
    channel->end();
    EXPECT_FALSE(channel->send_json("3")) << "nothing after the end";
    EXPECT_EQ(ws.read(), R"({"t":"channel","channel":4,"index":0,"payload":1})");
    EXPECT_EQ(ws.read(), R"({"t":"channel","channel":4,"index":1,"payload":2})");
    // The end takes the next index, 2 after payloads 0 and 1, so it has its place in the same
    // sequence.
    EXPECT_EQ(ws.read(), R"({"t":"channel","channel":4,"index":2,"end":true})");
    EXPECT_EQ(server->context()->stream_channel("main", 4), nullptr);
    // Channel 5 was never ended, so the count goes from 2 to 1.
    EXPECT_EQ(connection->open_channels(), 1u);
    // Many calls with channels that end leave nothing behind.
    for (int i = 0; i < 2000; ++i) {
        // Channel ids run from 100 to 2099 and so never meet channel 5, which stays open
        // throughout.
        const auto id = static_cast<std::uint32_t>(100 + i);
        ws.send(R"({"t":"invoke","id":)" + std::to_string(1000 + i) +
                R"(,"cmd":"no_such_command","args":{"c":{"__channel":)" + std::to_string(id) + "}}}");
        (void)ws.read();
        // The rejection has been read by now, so the channel is already registered. The read that
        // follows takes the end message, which keeps frames from piling up over the 2000 rounds.
        if (auto c = server->context()->stream_channel("main", id)) c->end();
        (void)ws.read();
    }
    EXPECT_EQ(connection->open_channels(), 1u);
}

TEST_F(HardeningTest, RequestsThatBendHttpGetClearAnswers) {
    const std::string c = cookie();
    const std::string h = host();
    const std::string token = server->policy().token().hex();
    struct Case {
        const char* name;
        std::string request;
        unsigned status;
        // Empty when no Location header is expected, since looking up an absent field gives an
        // empty string.
        std::string location;
    };
    // A Location starting with // would send a browser to another host, and browsers read a
    // backslash as a slash, so both such paths shrink to "/". The token is dropped and other
    // parameters stay, as x=1 does. The oversized requests carry no cookie and still get 414 or
    // 431 rather than 403, so size is answered before access.
    const Case cases[] = {
        {"two Host headers",
         "GET / HTTP/1.1\r\nHost: " + h + "\r\nHost: evil.example\r\nCookie: " + c + "\r\n\r\n", 400, ""},
        {"absolute target naming another host",
         "GET http://evil.example/ HTTP/1.1\r\nHost: " + h + "\r\nCookie: " + c + "\r\n\r\n", 400, ""},
        {"absolute target naming this server",
         "GET http://" + h + "/ HTTP/1.1\r\nHost: " + h + "\r\nCookie: " + c + "\r\n\r\n", 200, ""},
        {"a path that reads as another host",
         "GET //evil.example/?token=" + token + " HTTP/1.1\r\nHost: " + h + "\r\n\r\n", 303, "/"},
        {"a backslash path",
         "GET /\\evil.example/?token=" + token + "&x=1 HTTP/1.1\r\nHost: " + h + "\r\n\r\n", 303, "/?x=1"},
        {"a plain path keeps its way",
         "GET /settings?token=" + token + " HTTP/1.1\r\nHost: " + h + "\r\n\r\n", 303, "/settings"},
        {"an address too long", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: " + h + "\r\n\r\n",
         414, ""},
        {"a long address under the header limit",
         "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: " + h + "\r\n\r\n", 414, ""},
        {"headers too large",
         "GET / HTTP/1.1\r\nHost: " + h + "\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n", 431, ""},
    };
    for (const auto& k : cases) {
        auto res = raw_request(port, k.request);
        // Stops here on a missing response, because the next lines dereference it.
        ASSERT_TRUE(res) << k.name << ": closed without an answer";
        EXPECT_EQ(res->result_int(), k.status) << k.name;
        EXPECT_EQ(std::string((*res)[boost::beast::http::field::location]), k.location) << k.name;
    }
}

}  // namespace
}  // namespace quorv::shell
