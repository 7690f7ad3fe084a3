// A shared folder used inside an xrdp session (127.0.0.1): xrdp's channel server mounts the drive
// with FUSE below its home, and the test uses the files there as a program in the session would.
// Every access goes through a child process with a time limit, so a stuck mount fails the test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "logging/startup.hpp"
#include "peers/xrdp.hpp"
#include "support/skip_unless_ci.hpp"
#include "xrdp_session.hpp"

namespace quorv::rdp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::XrdpSession;

using testpeers::read_file;

class XrdpDrive : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = testpeers::xrdp_skip_reason(); !why.empty()) QUORV_SKIP_UNLESS_CI(why);
        if (!fs::exists("/dev/fuse")) QUORV_SKIP_UNLESS_CI("/dev/fuse is missing");
        // With QUORV_LOG set, the session's log goes to the console (to read a failure by).
        static const bool logging = [] {
            if (std::getenv("QUORV_LOG") == nullptr) return false;
            logging::init_logging(fs::temp_directory_path() / "quorv-xrdp-test-logs");
            return true;
        }();
        (void)logging;
        fs::create_directories(shared_);
        std::ofstream(shared_ / "readme.txt") << "from the local folder";
        fs::create_directories(shared_ / "docs");
        std::ofstream(shared_ / "docs" / "inner.txt") << "inner";
        std::ofstream(outside_.path() / "secret.txt") << "not shared";
        fs::create_symlink(outside_.path() / "secret.txt", shared_ / "escape.txt");
        fs::create_symlink("docs/inner.txt", shared_ / "inside.txt");

        server_ = std::make_unique<testpeers::XrdpServer>(testpeers::XrdpServer::Options{});
        ASSERT_TRUE(server_->ready()) << server_->log();
        session_ =
            std::make_unique<XrdpSession>(server_->port(), 800, 600, DriveShare{shared_.string(), "shared"});
        mount_ = server_->home() / "thinclient_drives" / "shared";
        ASSERT_TRUE(running_until([&] { return in_session("ls '" + mount_.string() + "'").status == 0; }))
            << in_session("ls -la " + at("")).output << "\n"
            << server_->log();
    }
    void TearDown() override {
        session_.reset();
        server_.reset();
    }

    // Reads the session's waiting events, as the application does: a session whose queue of
    // desktop changes is full waits, and then it answers none of the mount's requests. False once
    // the session has ended.
    bool drain() {
        while (auto e = session_->receiver().try_receive())
            if (std::holds_alternative<output::Terminated>(*e)) ended_ = true;
        return !ended_;
    }

    // Runs `script` in a shell on the server's side of the mount while the session's events are
    // read: a file call on the mount waits for the session's answer (and cannot be interrupted
    // meanwhile).
    testpeers::RunResult in_session(const std::string& script) {
        auto running = std::async(std::launch::async, [script] {
            return testpeers::run({"timeout", "20", "sh", "-c", script});
        });
        while (running.wait_for(50ms) != std::future_status::ready) (void)drain();
        return running.get();
    }

    // Reads the session's events until `done` holds.
    template <class F>
    bool running_until(F done, std::chrono::seconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (!drain()) return false;
            if (done()) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    std::string at(const std::string& name) const { return "'" + (mount_ / name).string() + "'"; }

    testpeers::TempDir local_{"quorv-xrdp-drive"};
    testpeers::TempDir outside_{"quorv-xrdp-outside"};
    fs::path shared_ = local_.path() / "shared";
    fs::path mount_;
    std::unique_ptr<testpeers::XrdpServer> server_;
    std::unique_ptr<XrdpSession> session_;
    bool ended_ = false;
};

TEST_F(XrdpDrive, FilesAreReadListedAndWrittenInsideTheSession) {
    auto listing = in_session("ls " + at(""));
    ASSERT_EQ(listing.status, 0) << listing.output;
    for (const char* name : {"readme.txt", "docs", "escape.txt", "inside.txt"})
        EXPECT_NE(listing.output.find(name), std::string::npos) << name << " in:\n" << listing.output;

    auto read = in_session("cat " + at("readme.txt"));
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.output, "from the local folder");
    EXPECT_EQ(in_session("cat " + at("docs/inner.txt")).output, "inner");
    // A link that stays inside the folder is followed.
    EXPECT_EQ(in_session("cat " + at("inside.txt")).output, "inner");

    auto write = in_session("printf 'written in the session' > " + at("docs/new.txt"));
    EXPECT_EQ(write.status, 0) << write.output;
    EXPECT_TRUE(running_until([&] {
        return read_file(shared_ / "docs" / "new.txt") == "written in the session";
    })) << server_->log();
    EXPECT_EQ(in_session("mkdir " + at("made")).status, 0);
    EXPECT_TRUE(fs::is_directory(shared_ / "made"));
    EXPECT_EQ(in_session("rm " + at("readme.txt")).status, 0);
    EXPECT_FALSE(fs::exists(shared_ / "readme.txt"));
}

TEST_F(XrdpDrive, ALinkOutOfTheFolderIsRefused) {
    auto escape = in_session("cat " + at("escape.txt"));
    EXPECT_NE(escape.status, 0);
    EXPECT_EQ(escape.output.find("not shared"), std::string::npos) << escape.output;
    // Writing through the link changes nothing outside either.
    (void)in_session("printf 'overwritten' > " + at("escape.txt"));
    EXPECT_EQ(read_file(outside_.path() / "secret.txt"), "not shared");
    // The session goes on.
    EXPECT_EQ(in_session("cat " + at("docs/inner.txt")).output, "inner");
}

}  // namespace
}  // namespace quorv::rdp
