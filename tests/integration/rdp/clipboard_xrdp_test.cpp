// The clipboard of a session with xrdp (standard RDP security) in front of an Xvnc display: text and
// files both ways between the session's clipboard service and xclip on the display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "logging/startup.hpp"
#include "peers/xrdp.hpp"
#include "platform/local_clipboard.hpp"
#include "rdp/clipboard_bridge.hpp"
#include "rdp/output_channel.hpp"
#include "rdp/session.hpp"
#include "support/skip_unless_ci.hpp"
#include "xrdp_session.hpp"

namespace quorv::rdp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class F>
bool eventually(F done, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

using testpeers::read_file;

// A session with its clipboard bridge over an in-memory clipboard (the desktop's stand-in).
class ClipboardSession {
  public:
    ClipboardSession(std::uint16_t port, const fs::path& temp_root)
        : session_(port, 800, 600, std::nullopt,
                   [&](DriverSession& session, const RdpSessionControl& control) {
                       auto bridge = start_clipboard_bridge("xrdp-clip", clipboard, control.clipboard,
                                                            {.temp_root = temp_root});
                       if (!bridge) throw std::runtime_error(bridge.message());
                       session.set_clipboard_backend(std::move(bridge->factory));
                       inbox_.emplace(std::move(bridge->inbox));
                       folder = bridge->folder;
                   }) {}
    // Reads events until the session is connected (false when it failed or ended).
    bool connected() {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            auto e = receiver().try_receive();
            if (!e) {
                if (receiver().ended()) return false;
                std::this_thread::sleep_for(20ms);
                continue;
            }
            if (std::holds_alternative<output::Connected>(*e)) return true;
            if (const auto* f = std::get_if<output::ConnectionFailure>(&*e)) {
                failure = f->error.text();
                return false;
            }
        }
        return false;
    }
    // Drops what the session says (images) and tells whether it still runs.
    bool running() {
        while (auto e = receiver().try_receive()) {
            if (const auto* t = std::get_if<output::Terminated>(&*e)) {
                if (const auto* err = std::get_if<SessionError>(&t->end)) failure = err->text();
                return false;
            }
        }
        return !receiver().ended();
    }
    void sync() { inbox_->send(bridge::AnnounceLocal{false}); }

    std::shared_ptr<platform::LocalClipboard> clipboard = platform::make_memory_clipboard();
    fs::path folder;
    std::string failure;

  private:
    OutputEventReceiver& receiver() { return session_.receiver(); }

    std::optional<BridgeSender> inbox_;
    testing::XrdpSession session_;
};

class XrdpClipboard : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::xrdp_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        // With QUORV_LOG set, the session's log goes to the console (to read a failure by).
        static const bool logging = [] {
            if (std::getenv("QUORV_LOG") == nullptr) return false;
            logging::init_logging(std::filesystem::temp_directory_path() / "quorv-xrdp-test-logs");
            return true;
        }();
        (void)logging;
        server_ = std::make_unique<testpeers::XrdpServer>(testpeers::XrdpServer::Options{});
        ASSERT_TRUE(server_->ready()) << server_->log();
        session_ = std::make_unique<ClipboardSession>(server_->port(), local_.path() / "clip");
        ASSERT_TRUE(session_->connected()) << session_->failure << "\n" << server_->log();
        // Text from here reaching the display shows the channel is up; before that, what the
        // display holds would be replaced by this side's first announcement. The channel server
        // starts its side with the session: a peer's start, so the suite's 60 s bound.
        ASSERT_TRUE(session_->clipboard->write_text("channel up"));
        session_->sync();
        ASSERT_TRUE(served_until(
            [&] {
                auto r = server_->read_clipboard();
                return r.status == 0 && r.output == "channel up";
            },
            60s))
            << server_->log();
    }
    void TearDown() override {
        if (session_) {
            EXPECT_TRUE(session_->running()) << session_->failure;
        }
        session_.reset();
        server_.reset();
    }

    // Reads the session's events meanwhile (a queue nobody reads would hold the session) until
    // `done` holds.
    template <class F>
    bool served_until(F done, std::chrono::seconds limit = 30s) {
        auto served = [&] {
            const bool running = session_->running();
            return done() || !running;
        };
        return eventually(served, limit) && session_->running();
    }

    testpeers::TempDir local_{"quorv-xrdp-local"};
    std::unique_ptr<testpeers::XrdpServer> server_;
    std::unique_ptr<ClipboardSession> session_;
};

TEST_F(XrdpClipboard, TextBothWays) {
    ASSERT_TRUE(session_->clipboard->write_text("copied here, pasted there ✓"));
    session_->sync();
    ASSERT_TRUE(served_until([&] {
        auto r = server_->read_clipboard();
        return r.status == 0 && r.output == "copied here, pasted there ✓";
    })) << server_->read_clipboard().output
        << "\n"
        << server_->log();

    server_->set_clipboard("copied on the server ✓");
    ASSERT_TRUE(served_until([&] {
        auto t = session_->clipboard->read_text();
        return t && *t == "copied on the server ✓";
    })) << server_->log();
    // What came from the server is not announced back by a sync: the display keeps its owner.
    session_->sync();
    auto r = server_->read_clipboard();
    EXPECT_EQ(r.output, "copied on the server ✓");
}

TEST_F(XrdpClipboard, FilesFromTheServer) {
    const fs::path shared = server_->folder() / "outbox";
    fs::create_directories(shared / "sub");
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    std::ofstream(shared / "big.bin", std::ios::binary) << big;
    std::ofstream(shared / "note.txt") << "a note";
    server_->set_clipboard(
        "file://" + (shared / "big.bin").string() + "\r\nfile://" + (shared / "note.txt").string() + "\r\n",
        "text/uri-list");
    std::vector<fs::path> got;
    ASSERT_TRUE(served_until(
        [&] {
            auto files = session_->clipboard->read_files();
            if (files) got = *files;
            return files && files->size() == 2;
        },
        60s))
        << server_->log();
    EXPECT_EQ(got[0].filename(), "big.bin");
    EXPECT_EQ(got[1].filename(), "note.txt");
    EXPECT_EQ(got[0].parent_path().parent_path(), session_->folder);
    EXPECT_EQ(read_file(got[0]), big);
    EXPECT_EQ(read_file(got[1]), "a note");
}

TEST_F(XrdpClipboard, FilesToTheServer) {
    const fs::path mine = local_.path() / "mine";
    fs::create_directories(mine);
    std::ofstream(mine / "hello.txt") << "hello from quorv";
    ASSERT_TRUE(session_->clipboard->write_files({mine / "hello.txt"}));
    session_->sync();
    fs::path pasted;
    ASSERT_TRUE(served_until([&] {
        auto r = server_->read_clipboard("text/uri-list");
        if (r.status != 0 || r.output.find("file://") == std::string::npos) return false;
        auto paths = platform::paths_from_uri_list(r.output);
        if (paths.empty()) return false;
        pasted = paths[0];
        return true;
    })) << server_->read_clipboard("text/uri-list").output
        << "\n"
        << server_->log();
    EXPECT_EQ(pasted.filename(), "hello.txt");
    // The server reads the file through its own mount, which fetches the contents from us.
    EXPECT_TRUE(served_until([&] { return read_file(pasted) == "hello from quorv"; })) << server_->log();
}

}  // namespace
}  // namespace quorv::rdp
