// The remote-desktop commands through the real dispatcher, against FreeRDP's shadow server: the
// page's frame channel is recorded and decoded, certificate questions are answered through the
// host-key prompt as the page would.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "ipc/dispatcher.hpp"
#include "peers/rdp_script_server.hpp"
#include "prompts/prompter.hpp"
#include "shadow_peer.hpp"
#include "support/skip_unless_ci.hpp"
#include "support/test_app.hpp"
#include "support/test_shell.hpp"

namespace quorv::rdp::testing {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

// The page's frame channel: records every frame message.
class RecordingChannel final : public dispatch::StreamChannel {
  public:
    // The number is fixed and does not follow the id under which ChannelShell keeps this channel,
    // so tests tell channels apart by the shell's map, not by this value.
    std::uint32_t id() const override { return 1; }
    bool send_json(std::string) override { return true; }
    // Bytes and frames end up in one list in order of arrival, so an index counts messages of both
    // kinds. JSON messages are accepted but leave no trace in it.
    bool send_bytes(std::span<const std::uint8_t> bytes) override {
        push(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        return true;
    }
    // Answers that the frame was sent whatever the test does, so a sender sees no back-pressure
    // from this channel; pacing comes only from the rdp_ack calls the tests make.
    frames::FrameSend send_frame(std::vector<std::uint8_t> message) override {
        push(std::move(message));
        return frames::FrameSend::sent;
    }
    void end() override {}

    // Waits for the message after the first `seen`; none when the limit passes.
    std::optional<std::vector<std::uint8_t>> message(std::size_t index,
                                                     std::chrono::milliseconds limit = 30s) {
        // The index counts from zero, and a message that has already arrived is returned at once.
        // The result is a copy made under the lock, since a later push may move the vector's
        // storage while the test is still decoding.
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, limit, [&] { return messages_.size() > index; })) return std::nullopt;
        return messages_[index];
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return messages_.size();
    }

  private:
    // Called on the sender's thread while the test may be blocked in message(). The lock is
    // released before the notification, so a woken waiter can take the mutex straight away.
    void push(std::vector<std::uint8_t> m) {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(m));
        }
        cv_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::vector<std::uint8_t>> messages_;
};

// A shell context whose frame channels are recording channels, by id.
class ChannelShell final : public test::TestShellContext {
  public:
    using TestShellContext::TestShellContext;
    // The channel is made on first request, whoever asks first: the command when it resolves
    // `__channel`, or the test through channel(). Both then hold the same object, so a test may
    // look at a channel before or after connecting. The window's name plays no part in the lookup.
    std::shared_ptr<dispatch::StreamChannel> stream_channel(std::string_view, std::uint32_t id) override {
        std::lock_guard lock(mutex_);
        auto& c = channels_[id];
        if (!c) c = std::make_shared<RecordingChannel>();
        return c;
    }
    std::shared_ptr<RecordingChannel> channel(std::uint32_t id) {
        // The static cast holds because stream_channel is the only place that fills the map, and
        // it puts nothing but RecordingChannel objects there.
        return std::static_pointer_cast<RecordingChannel>(stream_channel("main", id));
    }

  private:
    std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<dispatch::StreamChannel>> channels_;
};

// The desktop as the page draws it from frame messages (0x00RRGGBB).
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    int whole_records = 0;  // tag 2: the whole desktop

    // Walks the records packed one after another in a message, which must hold whole records
    // because each length comes from the record itself. Tags 5 and 6 take one byte, tag 3 takes
    // five, and tag 4 takes nine plus four bytes for each unit of its two sizes multiplied. Any
    // other tag is drawn as a rectangle of pixels.
    void apply(const std::vector<std::uint8_t>& m) {
        std::size_t i = 0;
        // Numbers are two bytes with the low byte first: 0x80 0x02 reads as 640.
        auto u16 = [&](std::size_t at) { return static_cast<int>(m[at] | (m[at + 1] << 8)); };
        while (i < m.size()) {
            const std::uint8_t tag = m[i];
            if (tag == 5 || tag == 6) {
                i += 1;
            } else if (tag == 3) {
                i += 5;
            } else if (tag == 4) {
                i += 9 + static_cast<std::size_t>(u16(i + 1)) * u16(i + 3) * 4;
            } else {
                if (tag == 2) ++whole_records;
                // A rectangle's header is 13 bytes: the tag, then left, top, width and height,
                // then the size of the whole desktop. The desktop size comes with each rectangle,
                // so the canvas needs no separate message to learn it.
                const int left = u16(i + 1), top = u16(i + 3), w = u16(i + 5), h = u16(i + 7);
                const int dw = u16(i + 9), dh = u16(i + 11);
                // A new desktop size discards everything drawn so far, so pixels left from the old
                // size cannot help a later comparison with the pattern.
                if (dw != width || dh != height) {
                    width = dw;
                    height = dh;
                    pixels.assign(static_cast<std::size_t>(dw) * dh, 0);
                }
                // Each pixel takes four bytes, red first, and the fourth is ignored. A rectangle
                // of 2 by 1 is therefore 13 + 8 = 21 bytes long, and after the loops `p` stands on
                // the next record's tag.
                std::size_t p = i + 13;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x, p += 4)
                        pixels[static_cast<std::size_t>(top + y) * width + left + x] =
                            (static_cast<std::uint32_t>(m[p]) << 16) | (m[p + 1] << 8) | m[p + 2];
                i = p;
            }
        }
    }
    bool shows_pattern() const {
        // Without this check an empty canvas would pass, because the loops below would find no
        // pixel to compare.
        if (width == 0) return false;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (pixels[static_cast<std::size_t>(y) * width + x] != ShadowServer::pattern_pixel(x, y))
                    return false;
        return true;
    }
};

// Runs each command through the dispatcher on a runtime of its own and plays the page: it answers
// host-key prompts with `accept_`, keeps frames in the shell's recording channels and reads the
// session's status from the events the shell context has recorded.
class RdpCommands : public ::testing::Test, public test::TestApp {
  protected:
    void SetUp() override {
        if (auto reason = shadow_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        runtime_ = std::make_unique<runtime::Runtime>(2, 2);
        context_ = std::make_shared<ChannelShell>(runtime_->executor());
        context_->set_app_state(state);
        // Stands where the page would be told of a prompt. A host-key question is counted and
        // answered right here, before its event is passed on, so a connection waiting for the
        // answer needs nothing from the test's thread.
        state->prompter->set_announcer(
            [this](std::string_view window, std::string_view event, std::string payload) {
                if (event == "ssh-hostkey-prompt") {
                    ++asked_;
                    // The id is copied out of the parsed payload, which is gone at the end of this
                    // statement. The payload itself must stay intact until it is moved into the
                    // event below.
                    auto id = json::parse(payload).as_object().at("promptId").as_string();
                    prompts::answer_host_key_prompt(state->prompter->tables(), id, accept_);
                }
                return window.empty() ? context_->emitter().emit_json(event, std::move(payload))
                                      : context_->emitter().emit_json_to(window, event, std::move(payload));
            });
    }
    void TearDown() override {
        // Sessions are closed while the runtime that serves the commands still exists. The context
        // is null when SetUp skipped the test, and then there is nothing to close.
        if (context_) (void)call("rdp_disconnect_all", "{}");
        runtime_.reset();
    }

    // Turns the dispatcher's callback into a blocking call that returns the command's answer,
    // resolved or rejected. It throws if the command is unknown or silent for 30 seconds.
    test::Answer call(const std::string& name, const std::string& args) {
        // The responder shares ownership of the promise, so an answer that comes after the timeout
        // has thrown still finds a live promise to set.
        auto promise = std::make_shared<std::promise<test::Answer>>();
        auto answer = promise->get_future();
        dispatch::FrontendCall c;
        c.name = name;
        c.body = json::parse(args).as_object();
        c.args_json = dispatch::SecretText(args);
        c.shell = context_;
        c.responder = dispatch::CallResponder([promise](bool resolved, std::string j) {
            promise->set_value(test::Answer{resolved, std::move(j)});
        });
        if (!ipc::invoke_dispatch(std::move(c))) throw std::runtime_error("no command " + name);
        if (answer.wait_for(30s) != std::future_status::ready)
            throw std::runtime_error(name + " did not answer");
        return answer.get();
    }
    std::string connect_args(const std::string& id, std::uint16_t port, int channel) {
        // The id goes into the JSON as it is, so it must not contain characters that need
        // escaping. The frame channel stands beside `params`, not inside it.
        return R"({"params":{"id":")" + id + R"(","host":"127.0.0.1","port":)" + std::to_string(port) +
               R"(,"username":"quorv","width":640,"height":480},"onFrame":{"__channel":)" +
               std::to_string(channel) + "}}";
    }
    // The payloads of "rdp-status-<id>" in order.
    std::vector<std::string> statuses(const std::string& id) const {
        std::vector<std::string> out;
        for (const auto& e : context_->events())
            if (e.name == "rdp-status-" + id) out.push_back(e.payload);
        return out;
    }
    // Counts matching statuses from the start of the test, not from the moment of the call: a
    // second "connected" is awaited with `nth` 2. Payloads are compared as text, so the order of
    // the JSON keys matters. The count is taken before the clock is checked, which gives one last
    // look at the limit.
    bool wait_status(const std::string& id, const std::string& payload, std::size_t nth = 1,
                     std::chrono::milliseconds limit = 30s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::size_t n = 0;
            for (const auto& s : statuses(id)) n += s == payload ? 1 : 0;
            if (n >= nth) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(20ms);
        }
    }
    // Reads messages from `first` on, acknowledging each, until the canvas shows the pattern.
    bool pattern_arrives(RecordingChannel& channel, const std::string& id, std::size_t first = 0) {
        // The canvas starts empty, so the messages from `first` on must between them carry every
        // pixel of the pattern. The 30-second limit of message() applies to each message
        // separately.
        Canvas canvas;
        for (std::size_t i = first;; ++i) {
            auto m = channel.message(i);
            if (!m) return false;
            canvas.apply(*m);
            (void)call("rdp_ack", R"({"id":")" + id + R"("})");
            if (canvas.shows_pattern()) return true;
        }
    }

    std::unique_ptr<runtime::Runtime> runtime_;
    std::shared_ptr<ChannelShell> context_;
    // Atomic because the announcer may raise it on a runtime thread while the test reads it.
    std::atomic<int> asked_{0};
    bool accept_ = true;
};

// The connect command resolves with null, and the connection's outcome arrives separately as a
// status event. Once the session is closed its id is forgotten, so a second disconnect is rejected
// by name.
TEST_F(RdpCommands, ADesktopOpensShowsThePatternTakesInputAndClosesAsUserInitiated) {
    auto server = ShadowServer::start();
    server->paint_pattern();
    auto answer = call("rdp_connect", connect_args("s1", server->port(), 7));
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(answer.json, "null");
    ASSERT_TRUE(wait_status("s1", R"({"state":"connected"})"));
    EXPECT_TRUE(pattern_arrives(*context_->channel(7), "s1"));
    EXPECT_EQ(asked_.load(), 1);
    EXPECT_TRUE(call("rdp_key", R"({"id":"s1","scancode":30,"extended":false,"release":false})").resolved);
    EXPECT_TRUE(
        call("rdp_mouse", R"({"id":"s1","x":5,"y":5,"action":"wheel","button":0,"delta":-120})").resolved);
    EXPECT_TRUE(call("rdp_clipboard_sync", R"({"id":"s1"})").resolved);
    ASSERT_TRUE(call("rdp_disconnect", R"({"id":"s1"})").resolved);
    EXPECT_TRUE(wait_status("s1", R"({"state":"closed","reason":"UserInitiated"})"));
    EXPECT_EQ(call("rdp_disconnect", R"({"id":"s1"})").json, R"("no RDP session s1")");
}

TEST_F(RdpCommands, ARefusedCertificateEndsInAnErrorWithoutFrames) {
    auto server = ShadowServer::start();
    accept_ = false;
    ASSERT_TRUE(call("rdp_connect", connect_args("s2", server->port(), 8)).resolved);
    // Waits for any status at all, not for the expected one, so that a wrong first status shows up
    // in the checks below instead of as a timeout.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (statuses("s2").empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    const auto s = statuses("s2");
    ASSERT_EQ(s.size(), 1U);
    EXPECT_TRUE(s[0].starts_with(R"({"state":"error","message":"[TLS upgrade] )")) << s[0];
    // If nobody asked for channel 8, this call creates it empty, so the count is zero in that case
    // too.
    EXPECT_EQ(context_->channel(8)->count(), 0U);
    EXPECT_EQ(asked_.load(), 1);
}

TEST_F(RdpCommands, ASecondPanelReattachesAndAResizeReconnects) {
    auto server = ShadowServer::start();
    server->paint_pattern();
    ASSERT_TRUE(call("rdp_connect", connect_args("s3", server->port(), 9)).resolved);
    ASSERT_TRUE(wait_status("s3", R"({"state":"connected"})"));
    ASSERT_TRUE(pattern_arrives(*context_->channel(9), "s3"));
    // The same id again: the running session goes to the new channel, whole desktop first.
    ASSERT_TRUE(call("rdp_connect", connect_args("s3", 1, 10)).resolved);
    // Port 1 in the second call is not the server's port, so the pattern can only come from the
    // session already running. The status history still holds the first "connected", hence the
    // wait for a second one.
    ASSERT_TRUE(wait_status("s3", R"({"state":"connected"})", 2));
    EXPECT_TRUE(pattern_arrives(*context_->channel(10), "s3"));
    EXPECT_EQ(asked_.load(), 1);
    // A resize reconnects; the accepted certificate is on record and asks nothing.
    ASSERT_TRUE(call("rdp_resize", R"({"id":"s3","width":801,"height":601})").resolved);
    EXPECT_TRUE(wait_status("s3", R"({"state":"connected"})", 3));
    EXPECT_EQ(asked_.load(), 1);
}

TEST_F(RdpCommands, AnAcknowledgementAskingForRefreshBringsTheWholeDesktop) {
    auto server = ShadowServer::start();
    server->paint_pattern();
    ASSERT_TRUE(call("rdp_connect", connect_args("s4", server->port(), 11)).resolved);
    ASSERT_TRUE(wait_status("s4", R"({"state":"connected"})"));
    auto& channel = *context_->channel(11);
    ASSERT_TRUE(pattern_arrives(channel, "s4"));
    // The page could not draw a message: its acknowledgement asks for the whole desktop, which
    // comes although nothing changed on the server: its record of the top rows, then the rows
    // below it in the messages that follow, so that what they carry alone shows the pattern.
    const std::size_t next = channel.count();
    ASSERT_EQ(call("rdp_ack", R"({"id":"s4","refresh":true})").json, "null");
    Canvas canvas;
    bool whole = false;
    for (std::size_t i = next; !whole || !canvas.shows_pattern(); ++i) {
        auto m = channel.message(i);
        ASSERT_TRUE(m) << (whole ? "the rest of the whole desktop did not come"
                                 : "no whole desktop after the refresh");
        // Each message is first decoded on its own canvas to learn whether it holds a
        // whole-desktop record. The real canvas is emptied when the first one is found, so older
        // pixels cannot complete the pattern.
        Canvas alone;
        alone.apply(*m);
        if (!whole && alone.whole_records > 0) {
            whole = true;
            canvas = Canvas{};
        }
        if (whole) canvas.apply(*m);
        (void)call("rdp_ack", R"({"id":"s4"})");
    }
    // Exactly one: the rows after the first record must come as ordinary rectangles, not as
    // further whole-desktop records.
    EXPECT_EQ(canvas.whole_records, 1);
    EXPECT_EQ(call("rdp_ack", R"({"id":"nobody","refresh":true})").json, R"("no RDP session nobody")");
}

TEST_F(RdpCommands, CommandsForUnknownSessionsAndBadInput) {
    struct Case {
        const char* command;
        const char* args;
        const char* rejection;
    };
    // The session "x" does not exist, so these cases also fix the order of checks: a bad button,
    // action or number of contacts is reported before the missing session. Names are
    // case-sensitive ("Down" is refused), eleven contacts exceed the limit of ten, and the 100 by
    // 10000 resize gets no complaint about its size.
    const Case cases[] = {
        {"rdp_mouse", R"({"id":"x","x":0,"y":0,"action":"move","button":3,"delta":0})",
         R"("unknown mouse button 3")"},
        {"rdp_mouse", R"({"id":"x","x":0,"y":0,"action":"Down","button":0,"delta":0})",
         R"("unknown mouse action Down")"},
        {"rdp_mouse", R"({"id":"x","x":0,"y":0,"action":"down","button":1,"delta":0})",
         R"("no RDP session x")"},
        {"rdp_key", R"({"id":"x","scancode":30,"extended":true,"release":true})", R"("no RDP session x")"},
        {"rdp_unicode", R"({"id":"x","code":65,"release":false})", R"("no RDP session x")"},
        {"rdp_touch", R"({"id":"x","contacts":[{"contactId":0,"x":1,"y":2,"action":"down"}]})",
         R"("no RDP session x")"},
        {"rdp_touch", R"({"id":"x","contacts":[{"contactId":0,"x":1,"y":2,"action":"tap"}]})",
         R"("unknown touch action tap")"},
        {"rdp_touch",
         R"({"id":"x","contacts":[{"contactId":0,"x":0,"y":0,"action":"down"},{"contactId":1,"x":0,"y":0,"action":"down"},{"contactId":2,"x":0,"y":0,"action":"down"},{"contactId":3,"x":0,"y":0,"action":"down"},{"contactId":4,"x":0,"y":0,"action":"down"},{"contactId":5,"x":0,"y":0,"action":"down"},{"contactId":6,"x":0,"y":0,"action":"down"},{"contactId":7,"x":0,"y":0,"action":"down"},{"contactId":8,"x":0,"y":0,"action":"down"},{"contactId":9,"x":0,"y":0,"action":"down"},{"contactId":10,"x":0,"y":0,"action":"down"}]})",
         R"("A touch frame holds at most 10 contacts.")"},
        {"rdp_ack", R"({"id":"x"})", R"("no RDP session x")"},
        {"rdp_resize", R"({"id":"x","width":100,"height":10000})", R"("no RDP session x")"},
        {"rdp_clipboard_sync", R"({"id":"x"})", R"("no RDP session x")"},
        {"rdp_disconnect", R"({"id":"x"})", R"("no RDP session x")"},
    };
    for (const auto& k : cases) {
        auto a = call(k.command, k.args);
        EXPECT_FALSE(a.resolved) << k.command;
        EXPECT_EQ(a.json, k.rejection) << k.command;
    }
    // Unlike a disconnect by id, closing all sessions succeeds when there are none.
    EXPECT_EQ(call("rdp_disconnect_all", "{}").json, "null");
}

TEST_F(RdpCommands, APasswordManagerEntryNeedsASavedSession) {
    const std::string ref =
        R"("passwordRef":{"provider":"bitwarden","entry_id":"e","label":"l","approvals":[],"confirm":false})";
    // A session id that is absent, empty or null must be treated alike, as naming no saved
    // session. It is placed after the brace that closes `params`, while the password reference
    // goes inside.
    for (const std::string session : {"", R"(,"sessionId":"")", R"(,"sessionId":null)"}) {
        std::string args =
            R"({"params":{"id":"p","host":"127.0.0.1","port":1,"username":"u","width":640,"height":480,)";
        args += ref;
        args += '}';
        args += session;
        args += R"(,"onFrame":{"__channel":3}})";
        auto a = call("rdp_connect", args);
        EXPECT_FALSE(a.resolved) << session;
        EXPECT_EQ(
            a.json,
            R"("A password manager entry is used only for a saved session; this connection names none")")
            << session;
    }
    // Nothing was started.
    EXPECT_EQ(call("rdp_ack", R"({"id":"p"})").json, R"("no RDP session p")");
}

// A shared folder goes to the server under its own name; a path that is not a folder is not shared.
TEST_F(RdpCommands, ASharedFolderIsAnnouncedUnderItsName) {
    // A writable array, because mkdtemp replaces the X characters in place; `base` may be read
    // from it only after that call.
    char tmpl[] = "/tmp/quorv-rdp-share-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path base = tmpl;
    std::filesystem::create_directory(base / "Projects");
    std::ofstream(base / "plain.txt") << "x";
    auto with_share = [&](const std::string& id, std::uint16_t port, int channel, const std::string& path) {
        std::string args = connect_args(id, port, channel);
        // Inserting before the width keeps the path inside `params`. Like the id, the path is not
        // escaped.
        args.insert(args.find(R"(,"width")"), R"(,"sharePath":")" + path + R"(")");
        return args;
    };
    {
        auto server = testpeers::RdpScriptServer::start();
        ASSERT_TRUE(
            call("rdp_connect", with_share("d1", server->port(), 11, (base / "Projects").string())).resolved);
        auto devices = server->devices();
        ASSERT_TRUE(devices.has_value());
        ASSERT_EQ(devices->size(), 1U);
        EXPECT_EQ(devices->front().dos_name, "Projects");
        ASSERT_TRUE(call("rdp_disconnect", R"({"id":"d1"})").resolved);
        EXPECT_TRUE(wait_status("d1", R"({"state":"closed","reason":"UserInitiated"})"));
    }
    {
        auto server = testpeers::RdpScriptServer::start();
        ASSERT_TRUE(call("rdp_connect", with_share("d2", server->port(), 12, (base / "plain.txt").string()))
                        .resolved);
        auto channels = server->client_channels();
        ASSERT_TRUE(channels.has_value());
        // With no folder to share, the client does not even ask for the device channel, which is a
        // stronger check than an empty list of devices.
        EXPECT_EQ(std::count(channels->begin(), channels->end(), "rdpdr"), 0);
        ASSERT_TRUE(call("rdp_disconnect", R"({"id":"d2"})").resolved);
        EXPECT_TRUE(wait_status("d2", R"({"state":"closed","reason":"UserInitiated"})"));
    }
    std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace quorv::rdp::testing
