// Sessions started through the registry against Xvnc: logins, frames that match the display
// through a sink that acknowledges, pacing without acknowledgements, a re-attached panel, inputs
// reaching X clients, resize (also asked before the first update), the clipboard both ways,
// disconnect; a scripted server for the clipboard bytes and for a desktop of the largest size;
// and a listener that never answers.
#include "frames/encoder.hpp"
#include "peers/vnc_servers.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"
#include "vnc/registry.hpp"
#include "vnc/rfb/errors.hpp"
#include "vnc/rfb/wire.hpp"

#include "fake_rfb_server.hpp"
#include "rfb_test_codec.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace quorv::vnc {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testpeers::VncServer;
using testpeers::XImage;

// Waits for a condition that the session makes true; the limit only stops a broken run.
constexpr auto kGiveUp = 60s;

// The panel: keeps every frame message, the desktop they draw, and acknowledges each one when asked.
class Panel final : public frames::FrameOutlet {
  public:
    explicit Panel(bool acknowledge) : acknowledge_(acknowledge) {}

    frames::FrameSend send_frame(std::vector<std::uint8_t> message) override {
        std::lock_guard lock(mutex_);
        apply(message);
        messages_.push_back(std::move(message));
        if (acknowledge_) {
            if (auto link = link_.lock())
                link->pacing.acknowledge();
            else
                ++owed_;
        }
        cv_.notify_all();
        return frames::FrameSend::sent;
    }

    void set_link(const std::shared_ptr<VncSessionLink>& link) {
        std::lock_guard lock(mutex_);
        for (; owed_ > 0; --owed_) link->pacing.acknowledge();
        link_ = link;
    }

    bool wait(const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kGiveUp, done);
    }
    // Messages received so far (call inside wait's condition or under no concurrency).
    std::size_t count_unlocked() const { return messages_.size(); }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return messages_.size();
    }
    std::vector<std::uint8_t> message(std::size_t i) const {
        std::lock_guard lock(mutex_);
        return messages_.at(i);
    }
    // True when the desktop drawn so far has the dump's size and colours.
    bool shows_unlocked(const XImage& dump) const {
        if (width_ != dump.width || height_ != dump.height || dump.pixels.empty()) return false;
        for (std::size_t i = 0; i < dump.pixels.size(); i += 4)
            for (std::size_t c = 0; c < 3; ++c)
                if (desktop_[i + c] != dump.pixels[i + c]) return false;
        return true;
    }
    std::uint16_t width_unlocked() const { return width_; }

  private:
    void apply(const std::vector<std::uint8_t>& message) {
        for (const frames::FrameRecord& r : frames::read_frame_message(message).records) {
            if (r.tag != frames::FrameTag::whole_desktop && r.tag != frames::FrameTag::region) continue;
            if (r.desktop_width != width_ || r.desktop_height != height_) {
                width_ = r.desktop_width;
                height_ = r.desktop_height;
                desktop_.assign(std::size_t{width_} * height_ * 4, 0);
            }
            for (std::size_t row = 0; row < r.height; ++row)
                std::copy_n(r.pixels.begin() + static_cast<std::ptrdiff_t>(row * r.width * 4), r.width * 4,
                            desktop_.begin() + static_cast<std::ptrdiff_t>(((r.y + row) * width_ + r.x) * 4));
        }
    }

    const bool acknowledge_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::vector<std::uint8_t>> messages_;
    std::weak_ptr<VncSessionLink> link_;  // the link holds the panel: no cycle
    int owed_ = 0;
    std::vector<std::uint8_t> desktop_;
    std::uint16_t width_ = 0, height_ = 0;
};

class Events {
  public:
    EventSender sender() {
        return [this](std::string_view event, std::string payload) {
            std::lock_guard lock(mutex_);
            seen_.emplace_back(std::string(event), std::move(payload));
            cv_.notify_all();
        };
    }
    // Waits until `n` events arrived; their payloads in order.
    std::vector<std::string> wait(std::size_t n) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, kGiveUp, [&] { return seen_.size() >= n; });
        std::vector<std::string> out;
        for (const auto& [event, payload] : seen_) {
            std::string line = event;
            line += ' ';
            line += payload;
            out.push_back(std::move(line));
        }
        return out;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, std::string>> seen_;
};

// The desktop clipboard of the tests: never readable, keeps every text written to it.
class RecordingClipboard final : public platform::LocalClipboard {
  public:
    Result<std::string> read_text() override { return make_error("empty"); }
    Status write_text(std::string_view text) override {
        std::lock_guard lock(mutex_);
        written_.emplace_back(text);
        cv_.notify_all();
        return {};
    }
    Result<std::vector<std::filesystem::path>> read_files() override { return make_error("empty"); }
    Status write_files(const std::vector<std::filesystem::path>&) override { return make_error("no files"); }
    // Waits until a text written satisfies `done`; every text written so far.
    std::vector<std::string> wait(const std::function<bool(const std::vector<std::string>&)>& done) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, kGiveUp, [&] { return done(written_); });
        return written_;
    }
    std::vector<std::string> wait_for_text(const std::string& text) {
        return wait([&](const std::vector<std::string>& w) {
            return std::find(w.begin(), w.end(), text) != w.end();
        });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> written_;
};

struct Rig {
    explicit Rig(std::chrono::steady_clock::duration limit = kHandshakeLimit,
                 std::vector<std::int32_t> encodings = {})
        : registry(make_env(limit, std::move(encodings))) {}
    // Every session is closed and has ended before the runtime stops (a task still waiting on its
    // channel would otherwise never be resumed, nor freed).
    ~Rig() {
        registry.close_all();
        for (const auto& link : links) {
            for (auto until = std::chrono::steady_clock::now() + kGiveUp;
                 !link->finished && std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(10ms);
        }
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    VncSessionEnv make_env(std::chrono::steady_clock::duration limit, std::vector<std::int32_t> encodings) {
        VncSessionEnv env;
        env.encodings = std::move(encodings);
        env.emit = events.sender();
        env.handshake_limit = limit;
        return env;
    }

    std::shared_ptr<Panel> open(const std::string& id, std::uint16_t port, std::string password = "",
                                bool acknowledge = true) {
        auto panel = std::make_shared<Panel>(acknowledge);
        VncConnectParams p;
        p.id = id;
        p.host = "127.0.0.1";
        p.port = port;
        p.password = std::move(password);
        registry.register_session(rt.executor(), panel, std::move(p), std::nullopt, clipboard);
        panel->set_link(registry.link(id));
        links.push_back(registry.link(id));
        return panel;
    }

    // A session whose frame messages go to `outlet`; answers its link.
    std::shared_ptr<VncSessionLink> open_outlet(const std::string& id, std::uint16_t port,
                                                std::shared_ptr<frames::FrameOutlet> outlet) {
        VncConnectParams p;
        p.id = id;
        p.host = "127.0.0.1";
        p.port = port;
        registry.register_session(rt.executor(), std::move(outlet), std::move(p), std::nullopt, clipboard);
        links.push_back(registry.link(id));
        return links.back();
    }

    Status send(const std::string& id, VncCommand c) { return registry.send(id, std::move(c)); }

    bool finished(const std::string& id) {
        auto link = registry.link(id);
        for (auto until = std::chrono::steady_clock::now() + kGiveUp;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms))
            if (link->finished) return true;
        return false;
    }

    Events events;
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    runtime::Runtime rt{2, 2};
    VncRegistry registry;
    std::vector<std::shared_ptr<VncSessionLink>> links;
};

const std::string kConnected = R"(vnc-status-d {"state":"connected"})";

bool panel_shows(Panel& panel, VncServer& server) {
    for (int i = 0; i < 200; ++i) {
        const XImage dump = server.dump();
        if (panel.wait([&] { return panel.shows_unlocked(dump); })) return true;
    }
    return false;
}

TEST(VncSession, FramesMatchTheDisplayAndDisconnectCloses) {
    VncServer server(VncServer::Options{});
    ASSERT_TRUE(server.ready()) << server.log();
    Rig rig;
    auto panel = rig.open("d", server.port());
    EXPECT_EQ(rig.events.wait(1), std::vector<std::string>{kConnected});
    EXPECT_TRUE(panel_shows(*panel, server));
    const auto first = frames::read_frame_message(panel->message(0));
    EXPECT_TRUE(std::any_of(first.records.begin(), first.records.end(),
                            [](const auto& r) { return r.tag == frames::FrameTag::whole_desktop; }));

    ASSERT_TRUE(rig.registry.close("d").ok());
    EXPECT_EQ(rig.events.wait(2),
              (std::vector<std::string>{kConnected, R"(vnc-status-d {"state":"closed","reason":"closed"})"}));
    EXPECT_EQ(rig.registry.size(), 0U);
    EXPECT_EQ(rig.registry.close("d").message(), "no VNC session d");
}

TEST(VncSession, Logins) {
    struct Case {
        const char* name;
        std::vector<std::string> types;
        std::string password;
        std::string event;
    };
    const Case cases[] = {
        {"password", {"VncAuth"}, "s3cret!x", kConnected},
        {"wrong password",
         {"VncAuth"},
         "guess",
         R"(vnc-status-d {"state":"error","message":"Wrong VNC password"})"},
        {"only TLS",
         {"TLSVnc"},
         "s3cret!x",
         R"(vnc-status-d {"state":"error","message":")" + std::string(rfb::kTextUnsupportedLogin) + "\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VncServer::Options options;
        options.security_types = c.types;
        options.password = "s3cret!x";
        VncServer server(options);
        ASSERT_TRUE(server.ready()) << server.log();
        Rig rig;
        rig.open("d", server.port(), c.password);
        EXPECT_EQ(rig.events.wait(1), std::vector<std::string>{c.event});
        if (c.event != kConnected) {
            EXPECT_TRUE(rig.finished("d"));
            EXPECT_EQ(rig.send("d", KeyInput{0x61, true}).message(), "channel closed");
            EXPECT_TRUE(rig.registry.ack("d").ok());
        }
    }
}

// Shows a flat picture at (x, y) and waits until the display has it.
void show_colour(VncServer& server, const std::string& name, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                 std::uint32_t x) {
    XImage pic{40, 30, std::vector<std::uint8_t>(40 * 30 * 4, 0)};
    for (std::size_t i = 0; i < pic.pixels.size(); i += 4) {
        pic.pixels[i] = r;
        pic.pixels[i + 1] = g;
        pic.pixels[i + 2] = b;
    }
    server.show_picture(pic, name);
    for (int i = 0; i < 300; ++i) {
        const XImage dump = server.dump();
        const std::size_t at = (10 * std::size_t{dump.width} + x + 10) * 4;
        if (dump.pixels.size() > at + 2 && dump.pixels[at] == r && dump.pixels[at + 1] == g &&
            dump.pixels[at + 2] == b)
            return;
        std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << name << " never showed";
}

TEST(VncSession, WithoutAcknowledgementsTwoMessagesGoOut) {
    VncServer server(VncServer::Options{});
    ASSERT_TRUE(server.ready()) << server.log();
    Rig rig;
    auto panel = rig.open("d", server.port(), "", false);
    ASSERT_TRUE(panel->wait([&] { return panel->count_unlocked() >= 1; }));
    show_colour(server, "red", 255, 0, 0, 0);
    ASSERT_TRUE(panel->wait([&] { return panel->count_unlocked() >= 2; }));
    // The display changes again; nothing more may arrive while two are unacknowledged.
    show_colour(server, "blue", 0, 0, 255, 0);
    std::this_thread::sleep_for(300ms);  // time for a faulty session to send more
    EXPECT_EQ(panel->count(), 2U);
    EXPECT_EQ(rig.registry.link("d")->pacing.in_flight(), 2U);
    ASSERT_TRUE(rig.registry.ack("d").ok());
    EXPECT_TRUE(panel->wait([&] { return panel->count_unlocked() >= 3; }));
}

TEST(VncSession, AReattachedPanelGetsTheWholeDesktop) {
    VncServer server(VncServer::Options{});
    ASSERT_TRUE(server.ready()) << server.log();
    Rig rig;
    auto first = rig.open("d", server.port());
    rig.events.wait(1);
    ASSERT_TRUE(panel_shows(*first, server));

    auto second = rig.open("d", server.port());
    EXPECT_EQ(rig.events.wait(2), (std::vector<std::string>{kConnected, kConnected}));
    ASSERT_TRUE(second->wait([&] { return second->count_unlocked() >= 1; }));
    const auto records = frames::read_frame_message(second->message(0)).records;
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().tag, frames::FrameTag::whole_desktop);
    EXPECT_TRUE(panel_shows(*second, server));
    // Once the new panel has had its desktop, a change goes to it alone (the old panel may
    // still have been sent an update the display made before the new one attached).
    const std::size_t before = first->count();
    show_colour(server, "green", 0, 255, 0, 0);
    EXPECT_TRUE(panel_shows(*second, server));
    EXPECT_EQ(first->count(), before);
}

TEST(VncSession, PointerAndKeysReachTheDisplay) {
    VncServer server(VncServer::Options{});
    ASSERT_TRUE(server.ready()) << server.log();
    Rig rig;
    auto panel = rig.open("d", server.port());
    rig.events.wait(1);
    MouseInput move;
    move.x = 123;
    move.y = 45;
    ASSERT_TRUE(rig.send("d", move).ok());
    std::string where;
    for (int i = 0; i < 600 && where.find("x:123 y:45") == std::string::npos; ++i) {
        where = server.run_tool({"xdotool", "getmouselocation"}).output;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(where.find("x:123 y:45"), std::string::npos) << where;

    // xev on the root window sees the key the panel typed.
    std::string seen;
    std::thread watcher([&] {
        seen = server.run_tool({"timeout", "6", "xev", "-root", "-event", "keyboard"}).output;
    });
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(200ms);
        (void)rig.send("d", KeyInput{0x71, true});  // q
        (void)rig.send("d", KeyInput{0x71, false});
    }
    watcher.join();
    EXPECT_NE(seen.find("keysym 0x71, q"), std::string::npos) << seen;
}

TEST(VncSession, ResizeDoneAndRefused) {
    auto& log = test::LogCapture::get("debug");
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        VncServer::Options options;
        options.accept_resize = accept;
        VncServer server(options);
        ASSERT_TRUE(server.ready()) << server.log();
        log.clear();
        Rig rig;
        auto panel = rig.open("d", server.port());
        rig.events.wait(1);
        show_colour(server, "green", 0, 255, 0, 0);
        ASSERT_TRUE(panel_shows(*panel, server));
        ASSERT_TRUE(rig.send("d", ResizeInput{400, 300}).ok());
        const std::string line =
            accept ? "VNC d: desktop resized to 400x300"
                   : "VNC d: resize to 400x300 not done: the server does not allow resizing";
        for (int i = 0; i < 1500 && log.count(line) == 0; ++i) std::this_thread::sleep_for(20ms);
        EXPECT_EQ(log.count(line), 1U) << ::testing::PrintToString(log.lines());
        if (accept) {
            EXPECT_TRUE(panel->wait([&] { return panel->width_unlocked() == 400; }));
        }
        EXPECT_TRUE(panel_shows(*panel, server));
    }
}

TEST(VncSession, AResizeAskedBeforeTheFirstUpdateWaitsForTheServersLayout) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> encodings;  // empty: the usual offer
        std::string line;
        std::uint16_t width;  // of the desktop the panel ends with
    };
    const Case cases[] = {
        {"layout offered", {}, "VNC d: desktop resized to 400x300", 400},
        // Without the extended desktop size the first update brings no layout.
        {"layout not offered",
         {rfb::encoding::raw, rfb::encoding::desktop_size},
         "VNC d: resize to 400x300 not done: the server cannot change its desktop size",
         320},
    };
    auto& log = test::LogCapture::get("debug");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VncServer server(VncServer::Options{});
        ASSERT_TRUE(server.ready()) << server.log();
        log.clear();
        Rig rig(kHandshakeLimit, c.encodings);
        auto panel = rig.open("d", server.port());
        // Queued during the handshake: the loop takes it before it asks for any update.
        ASSERT_TRUE(rig.send("d", ResizeInput{400, 300}).ok());
        for (int i = 0; i < 1500 && log.count(c.line) == 0; ++i) std::this_thread::sleep_for(20ms);
        EXPECT_EQ(log.count(c.line), 1U) << ::testing::PrintToString(log.lines());
        EXPECT_TRUE(panel->wait([&] { return panel->width_unlocked() == c.width; }));
        EXPECT_TRUE(panel_shows(*panel, server));
    }
}

// Puts `text` on a selection of the server's display: xclip stays in the foreground as its owner
// until another owner takes it (or the display ends).
void put_on_display(VncServer& server, const std::string& selection, const std::string& text) {
    static int n = 0;
    const auto file = server.folder() / ("clip" + std::to_string(++n) + ".txt");
    std::ofstream(file, std::ios::binary) << text;
    server.start_client({"xclip", "-quiet", "-i", "-selection", selection, file.string()});
}

std::string server_clipboard(VncServer& server) {
    return server.run_tool({"xclip", "-o", "-selection", "clipboard"}).output;
}

TEST(VncSession, ClipboardBothWaysWithTheServersDisplay) {
    VncServer server(VncServer::Options{});
    ASSERT_TRUE(server.ready()) << server.log();
    Rig rig;
    auto panel = rig.open("d", server.port());
    ASSERT_EQ(rig.events.wait(1), std::vector<std::string>{kConnected});
    ASSERT_TRUE(panel_shows(*panel, server));

    // From the server: each text arrives once, in order (ISO 8859-1 on the wire, UTF-8 here).
    put_on_display(server, "clipboard", "caf\xc3\xa9 one");
    EXPECT_EQ(rig.clipboard->wait_for_text("caf\xc3\xa9 one"), std::vector<std::string>{"caf\xc3\xa9 one"});
    put_on_display(server, "clipboard", "two");
    EXPECT_EQ(rig.clipboard->wait_for_text("two"), (std::vector<std::string>{"caf\xc3\xa9 one", "two"}));

    // To the server: carriage returns dropped, characters from 128 up as "?".
    ASSERT_TRUE(rig.send("d", ClipboardInput{"a\r\nb \xe2\x82\xac"}).ok());
    std::string got;
    for (int i = 0; i < 600 && got != "a\nb ?"; ++i) {
        got = server_clipboard(server);
        if (got != "a\nb ?") std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(got, "a\nb ?");
}

// A server that sends its clipboard text (ISO 8859-1) twice and then another, records every
// clipboard text the client sends until "end", then sends one more text of its own: the same text
// is written once, the panel's texts are converted, the server's own text is not sent back.
TEST(VncSession, ClipboardTextsOnTheWire) {
    std::vector<std::string> sent;
    const auto cut_text = [](const rfb::Bytes& text) {
        return rfb::testing::Out()
            .u8(3)
            .u8(0)
            .u8(0)
            .u8(0)
            .u32(static_cast<std::uint32_t>(text.size()))
            .raw(text)
            .bytes;
    };
    rfb::testing::FakeRfbServer server([&](rfb::testing::FakeConnection& c) {
        if (!c.standard_handshake(64, 48)) return;
        c.send(cut_text({'c', 'a', 'f', 0xE9}));
        c.send(cut_text({'c', 'a', 'f', 0xE9}));
        // The session takes the texts in order, so once the third is written the second was taken.
        c.send(cut_text({'n', 'a', 0xEF, 'v', 'e'}));
        // Then one red pixel. The reader paints it ahead of the session's loop: the panel may show it
        // before the texts are taken.
        c.send(rfb::testing::Out().update(1).rect(0, 0, 1, 1, rfb::encoding::raw).raw({255, 0, 0, 0}).bytes);
        for (;;) {
            const rfb::Bytes m = c.read_client_message();
            if (m.empty()) return;
            if (m[0] != 6) continue;
            sent.emplace_back(m.begin() + 8, m.end());
            if (sent.back() == "end") break;
        }
        c.send(cut_text({'d', 'o', 'n', 'e'}));
        c.wait_closed();
    });
    {
        Rig rig;
        auto panel = rig.open("d", server.port());
        ASSERT_EQ(rig.events.wait(1), std::vector<std::string>{kConnected});
        XImage red_dot{64, 48, std::vector<std::uint8_t>(64 * 48 * 4, 0)};
        red_dot.pixels[0] = 255;
        ASSERT_TRUE(panel->wait([&] { return panel->shows_unlocked(red_dot); }));
        const std::vector<std::string> server_texts{"caf\xc3\xa9", "na\xc3\xafve"};
        EXPECT_EQ(rig.clipboard->wait_for_text(server_texts.back()), server_texts);
        // The first is the server's last text: it is not sent back.
        for (const char* text : {"na\xc3\xafve", "a\r\nb", "a\nb", "\xc3\xa9", "", "end"})
            ASSERT_TRUE(rig.send("d", ClipboardInput{text}).ok());
        EXPECT_EQ(rig.clipboard->wait_for_text("done"),
                  (std::vector<std::string>{"caf\xc3\xa9", "na\xc3\xafve", "done"}));
    }  // the session has ended
    EXPECT_EQ(sent, (std::vector<std::string>{"a\nb", "?", "end"}));
}

// The resident memory of this process at its peak since the last reset (VmHWM), in KiB.
std::size_t peak_resident_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
}
// Starts a new peak at the present resident size.
void reset_peak_resident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The largest desktop's pixel (x, y) as the scripted server sends it: red, green, blue, padding.
std::array<std::uint8_t, 3> large_pixel(std::size_t x, std::size_t y) {
    return {static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y >> 8), static_cast<std::uint8_t>(x)};
}

// A page that keeps no message: it checks each record's first pixel of every row against the
// server's pattern, counts the rows drawn and the largest message, and acknowledges every message.
class CountingPanel final : public frames::FrameOutlet {
  public:
    frames::FrameSend send_frame(std::vector<std::uint8_t> message) override {
        std::lock_guard lock(mutex_);
        largest_ = std::max(largest_, message.size());
        ++messages_;
        // Read in place (a copy of the records would count against the client's memory): the
        // server sends no pointer, so every record is a region or the whole desktop.
        const auto u16 = [&](std::size_t at) {
            return static_cast<std::size_t>(message[at] | (message[at + 1] << 8));
        };
        for (std::size_t at = 0; at + frames::kRectHeaderBytes <= message.size();) {
            const auto tag = static_cast<frames::FrameTag>(message[at]);
            if (tag != frames::FrameTag::whole_desktop && tag != frames::FrameTag::region) break;
            const std::size_t x = u16(at + 1), top = u16(at + 3), width = u16(at + 5), height = u16(at + 7);
            const std::size_t desktop_height = u16(at + 11);
            const std::size_t pixels = at + frames::kRectHeaderBytes;
            if (message.size() < pixels + width * height * 4) break;
            if (rows_.size() != desktop_height) rows_.assign(desktop_height, 0);
            for (std::size_t row = 0; row < height; ++row) {
                const auto want = large_pixel(x, top + row);
                if (std::equal(want.begin(), want.end(),
                               message.begin() + static_cast<std::ptrdiff_t>(pixels + row * width * 4)) &&
                    rows_[top + row] == 0) {
                    rows_[top + row] = 1;
                    ++drawn_;
                }
            }
            at = pixels + width * height * 4;
        }
        if (auto link = link_.lock()) link->pacing.acknowledge();
        cv_.notify_all();
        return frames::FrameSend::sent;
    }
    void set_link(const std::shared_ptr<VncSessionLink>& link) {
        std::lock_guard lock(mutex_);
        link_ = link;
    }
    // Waits until `rows` rows of the pattern were drawn.
    bool wait_rows(std::size_t rows) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kGiveUp, [&] { return drawn_ >= rows; });
    }
    std::size_t largest() const {
        std::lock_guard lock(mutex_);
        return largest_;
    }
    std::size_t messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::weak_ptr<VncSessionLink> link_;
    std::vector<std::uint8_t> rows_;
    std::size_t drawn_ = 0, largest_ = 0, messages_ = 0;
};

// A server announces the largest desktop taken (16384 x 8192) and sends all of it as one raw
// rectangle. The client holds the desktop once: the rectangle's rows are taken as they arrive,
// and the page gets the whole desktop in messages of a bounded size, so other answers to the page
// pass between them. The peak resident memory is reported, not judged.
TEST(VncSession, TheLargestDesktopArrivesInPiecesWithoutExtraWholeCopies) {
    constexpr std::uint16_t kWidth = 16384, kHeight = 8192;
    rfb::testing::FakeRfbServer server([&](rfb::testing::FakeConnection& c) {
        if (!c.standard_handshake(kWidth, kHeight)) return;
        c.send(rfb::testing::Out().update(1).rect(0, 0, kWidth, kHeight, rfb::encoding::raw).bytes);
        constexpr std::size_t kRowsAtOnce = 64;
        rfb::Bytes rows(std::size_t{kWidth} * 4 * kRowsAtOnce);
        for (std::size_t top = 0; top < kHeight; top += kRowsAtOnce) {
            for (std::size_t y = top; y < top + kRowsAtOnce; ++y)
                for (std::size_t x = 0; x < kWidth; ++x) {
                    const auto px = large_pixel(x, y);
                    std::copy(px.begin(), px.end(),
                              rows.begin() + static_cast<std::ptrdiff_t>(((y - top) * kWidth + x) * 4));
                }
            c.send(rows);
        }
        c.wait_closed();
    });
    reset_peak_resident();
    const std::size_t resident_kib = peak_resident_kib();
    {
        Rig rig;
        auto panel = std::make_shared<CountingPanel>();
        panel->set_link(rig.open_outlet("d", server.port(), panel));
        ASSERT_TRUE(panel->wait_rows(kHeight));
        const std::size_t peak_kib = peak_resident_kib();
        std::ostringstream report;
        report << "the largest desktop: resident " << resident_kib / 1024 << " MiB before, peak "
               << peak_kib / 1024 << " MiB (" << (peak_kib - resident_kib) / 1024 << " MiB more) in "
               << panel->messages() << " messages of at most " << panel->largest() / 1024 << " KiB";
        std::cout << report.str() << std::endl;
        ::testing::Test::RecordProperty("peak_resident_mib", std::to_string(peak_kib / 1024));
        ::testing::Test::RecordProperty("resident_before_mib", std::to_string(resident_kib / 1024));
        EXPECT_LE(panel->largest(), frames::kMaxMessageRowBytes + 2 * frames::kRectHeaderBytes);
    }
}

// A listener that accepts and never says a word.
class SilentServer {
  public:
    SilentServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        acceptor_.async_accept(
            [this](boost::system::error_code, asio::ip::tcp::socket s) { peer_ = std::move(s); });
        thread_ = std::thread([this] { io_.run(); });
    }
    ~SilentServer() {
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::socket peer_{io_};
    std::thread thread_;
};

TEST(VncSession, NoAnswerWithinTheLimitIsAnErrorOnly) {
    SilentServer silent;
    Rig rig(1s);
    rig.open("d", silent.port());
    const std::string expected = "vnc-status-d {\"state\":\"error\",\"message\":\"No answer from 127.0.0.1:" +
                                 std::to_string(silent.port()) + " within 1 seconds\"}";
    EXPECT_EQ(rig.events.wait(1), std::vector<std::string>{expected});
    EXPECT_TRUE(rig.finished("d"));
    EXPECT_FALSE(rig.registry.running("d"));
    EXPECT_EQ(rig.events.wait(1).size(), 1U);
}

TEST(VncSession, CommandsWaitDuringTheHandshakeUpToTheChannelsCapacity) {
    SilentServer silent;
    Rig rig;
    rig.open("d", silent.port());
    for (std::size_t i = 0; i < kVncCommandCapacity; ++i)
        ASSERT_TRUE(rig.send("d", KeyInput{0x61, true}).ok()) << i;
    EXPECT_EQ(rig.send("d", KeyInput{0x61, true}).message(), "no available capacity");
    EXPECT_TRUE(rig.registry.running("d"));
    // Close cannot be queued: the task is aborted and ends without a status.
    auto link = rig.registry.link("d");
    ASSERT_TRUE(rig.registry.close("d").ok());
    EXPECT_TRUE(link->aborted);
}

TEST(VncSession, AnEndedSessionKeepsItsEntryUntilReplaced) {
    // Nothing listens on a port just released.
    std::uint16_t port = 0;
    {
        asio::io_context io;
        asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
        port = a.local_endpoint().port();
    }
    Rig rig;
    rig.open("d", port);
    const auto events = rig.events.wait(1);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_NE(events[0].find("Could not get to 127.0.0.1:" + std::to_string(port) + ": "), std::string::npos);
    EXPECT_TRUE(rig.finished("d"));
    EXPECT_EQ(rig.send("d", ResizeInput{1, 1}).message(), "channel closed");
    EXPECT_TRUE(rig.registry.ack("d").ok());
    EXPECT_EQ(rig.registry.link("d")->pacing.in_flight(), 0U);
    rig.open("d", port);  // a new attempt replaces the finished entry
    EXPECT_EQ(rig.events.wait(2).size(), 2U);
    EXPECT_EQ(rig.registry.size(), 1U);
    rig.registry.close_all();
    EXPECT_EQ(rig.registry.size(), 0U);
}

}  // namespace
}  // namespace quorv::vnc
