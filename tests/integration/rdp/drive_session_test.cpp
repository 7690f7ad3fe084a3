// A session sharing a folder with the scripted RDP server (127.0.0.1): the server sends device I/O
// requests over the RDPDR channel and the test checks the replies and the files on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "../../unit/rdp/drive_irp.hpp"
#include "peers/rdp_script_server.hpp"
#include "rdp/output_channel.hpp"
#include "rdp/session.hpp"
#include "rdp/start_config.hpp"

namespace quorv::rdp::drive {
namespace {

namespace fs = std::filesystem;
using test::Irp;

// Reads in binary mode, so the bytes compare exactly. A file that cannot be opened gives an empty
// string, so comparing it with non-empty text also fails when the file is missing.
std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One session with a shared folder, run on its own thread until the test ends.
class SharingSession {
  public:
    // Builds a validated configuration, hands the share to the session and starts the session on
    // its own thread. Passing `std::nullopt` as the share gives a session without a folder. A
    // configuration that fails validation throws, because gtest's ASSERT macros return from the
    // function and cannot be used in a constructor.
    SharingSession(std::uint16_t port, std::optional<DriveShare> share) {
        records::RdpConnectParams p;
        p.id = "drive-test";
        p.host = "127.0.0.1";
        p.port = port;
        p.username = "quorv";
        p.width = 640;
        p.height = 480;
        auto trust = std::make_shared<CertificateVerifier>(
            [](const std::vector<std::uint8_t>&, const std::string&, StopSignal&) { return true; });
        auto config = validate_rdp_config(start_config(p, trust));
        if (!config) throw std::runtime_error(config.message());
        auto channel = new_output_channel(16);
        // Kept as a member so that the receiving end outlives the thread: the destructor joins
        // before any member is destroyed.
        receiver_ = std::make_unique<OutputEventReceiver>(std::move(channel.receiver));
        auto session = new_rdp_session(std::move(*config), std::move(channel.sender), p.id);
        session->set_drive_share(std::move(share));
        // The control handle must be taken before the next statement moves the session into the
        // thread; after that `session` is null.
        control_ = session->control();
        // The lambda is `mutable` because it moves the captured session on into the task, and the
        // captures of a plain lambda are const.
        thread_ = std::thread([s = std::move(session)]() mutable { run_rdp_session_task(std::move(s)); });
    }
    ~SharingSession() {
        // Stop comes before join, or the join would wait on a session that nobody has told to end.
        // The join itself cannot be left out, since destroying a joinable `std::thread` terminates
        // the process.
        stop_rdp_session(control_);
        thread_.join();
    }

  private:
    std::unique_ptr<OutputEventReceiver> receiver_;
    RdpSessionControl control_;
    std::thread thread_;
};

// Each test gets a new temporary folder with `Shared` inside it and `secret.txt` beside `Shared`,
// out of the share's reach. The link `way-out` sits within the share but points at that secret, so
// a path without any `..` can still lead outside.
class DriveSession : public ::testing::Test {
  protected:
    void SetUp() override {
        // `mkdtemp` overwrites the X characters in place, so this has to be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/quorv-drive-session-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        base_ = tmpl;
        share_ = base_ / "Shared";
        fs::create_directories(share_ / "sub");
        std::ofstream(share_ / "hello.txt") << "hello drive";
        std::ofstream(base_ / "secret.txt") << "secret";
        fs::create_symlink(base_ / "secret.txt", share_ / "way-out");
        server_ = testpeers::RdpScriptServer::start();
    }
    void TearDown() override {
        server_.reset();
        std::error_code ec;
        // The error-code overload does not throw if the folder cannot be removed. Symbolic links
        // are removed as links, without following them.
        fs::remove_all(base_, ec);
    }

    // Sends one request and returns its reply. The device id and a new completion id are filled in
    // here, so callers set only the operation's own fields, and the reply must repeat both ids at
    // offsets 4 and 8. Without a reply the test is marked as failed and the caller gets 16 zero
    // bytes.
    std::vector<std::uint8_t> ask(Irp irp) {
        irp.device_id = device_id_;
        irp.completion_id = ++completion_;
        auto reply = server_->request(test::request_pdu(irp));
        EXPECT_TRUE(reply.has_value()) << "no reply to major " << irp.major;
        if (!reply) return std::vector<std::uint8_t>(16, 0);
        EXPECT_EQ(test::u32_at(*reply, 4), device_id_);
        EXPECT_EQ(test::u32_at(*reply, 8), completion_);
        return *reply;
    }
    // Returns the file id found at offset 16 of the create reply, which later read, write, rename
    // and close requests must name. A refused open is recorded as a failure but does not stop the
    // test.
    std::uint32_t open(const std::string& path, std::uint32_t disposition, std::uint32_t options = 0) {
        auto r = ask(test::create_irp(path, disposition, options));
        EXPECT_EQ(test::status_of(r), kStatusSuccess) << path;
        return test::u32_at(r, 16);
    }

    fs::path base_;
    fs::path share_;
    std::unique_ptr<testpeers::RdpScriptServer> server_;
    std::uint32_t device_id_ = 1;
    // Incremented before use, so the first request carries 101.
    std::uint32_t completion_ = 100;
};

TEST_F(DriveSession, TheServerListsReadsAndWritesTheSharedFolderAndCannotLeaveIt) {
    SharingSession session(server_->port(), DriveShare{share_.string(), "Shared"});
    auto devices = server_->devices();
    ASSERT_TRUE(devices.has_value()) << "the client announced no devices";
    // An ASSERT, because `front()` below needs an element to exist.
    ASSERT_EQ(devices->size(), 1u);
    const auto& drive = devices->front();
    EXPECT_EQ(drive.type, 8u);  // file system
    EXPECT_EQ(drive.id, 1u);
    EXPECT_EQ(drive.dos_name, "Shared");
    EXPECT_EQ(drive.data, (std::vector<std::uint8_t>{'S', 'h', 'a', 'r', 'e', 'd', 0}));
    device_id_ = drive.id;

    // List the folder.
    const std::uint32_t root = open("\\", kFileOpen, kFileDirectoryFile);
    std::set<std::string> names;
    // Only the first query carries the pattern and the initial flag. The later ones send an empty
    // path and continue the same listing on `root`, one entry per reply, until the client reports
    // that no files are left.
    for (bool initial = true;; initial = false) {
        auto r = ask(test::query_directory_irp(root, initial, initial ? "\\*" : ""));
        if (test::status_of(r) == kStatusNoMoreFiles) break;
        ASSERT_EQ(test::status_of(r), kStatusSuccess);
        const auto body = test::body_of(r);
        // The body starts with a 4-byte length, hence the 4 added to both offsets. The name length
        // is in bytes and the characters are two bytes wide, so `hello.txt` has length 18 and
        // takes nine steps. Only the low byte is kept, which is enough for the ASCII names used
        // here.
        const std::uint32_t name_length = test::u32_at(body, 4 + 60);
        std::string name;
        for (std::uint32_t k = 0; k < name_length; k += 2) name += static_cast<char>(body.at(4 + 94 + k));
        names.insert(name);
        ASSERT_LT(names.size(), 10u);
    }
    // The link is listed like any other entry, although opening it is refused further down. The
    // exact match also shows that `.` and `..` are not among the names.
    EXPECT_EQ(names, (std::set<std::string>{"hello.txt", "sub", "way-out"}));

    // Read a file, with a length the server chose far beyond the file.
    const std::uint32_t hello = open("\\hello.txt", kFileOpen);
    auto read = ask(test::read_irp(hello, 0xFFFFFFFF, 6));
    EXPECT_EQ(test::status_of(read), kStatusSuccess);
    // `hello drive` has 11 bytes, so a read from offset 6 finds 5 left. The body is that count in
    // little-endian order followed by the bytes, with no trace of the huge length asked for.
    EXPECT_EQ(test::body_of(read), (std::vector<std::uint8_t>{5, 0, 0, 0, 'd', 'r', 'i', 'v', 'e'}));

    // Write a new file in a sub-folder and close it.
    const std::uint32_t created = open("\\sub\\new.txt", kFileCreate, kFileNonDirectoryFile);
    auto written = ask(test::write_irp(created, 0, "written by the server"));
    EXPECT_EQ(test::status_of(written), kStatusSuccess);
    EXPECT_EQ(test::u32_at(written, 16), 21u);
    EXPECT_EQ(test::status_of(ask(test::close_irp(created))), kStatusSuccess);
    EXPECT_EQ(file_text(share_ / "sub" / "new.txt"), "written by the server");

    // Ways out of the folder.
    for (const std::string path : {"\\..\\secret.txt", "\\sub\\..\\..\\secret.txt", "\\x:stream"}) {
        // `kFileOpenIf` creates a missing file, so each path must be refused for where it leads
        // and not merely because nothing is there.
        auto r = ask(test::create_irp(path, kFileOpenIf));
        EXPECT_EQ(test::status_of(r), kStatusAccessDenied) << path;
        EXPECT_EQ(test::u32_at(r, 16), 0u) << path;
    }
    auto link = ask(test::create_irp("\\way-out", kFileOpen));
    EXPECT_EQ(test::status_of(link), kStatusAccessDenied);
    // The id from a refused open must not work as a file handle either.
    EXPECT_EQ(test::status_of(ask(test::read_irp(test::u32_at(link, 16), 100, 0))), kStatusNoSuchFile);
    const std::uint32_t victim = open("\\hello.txt", kFileOpen);
    // The source is a properly opened file within the share, so only the new name can be the
    // reason for the refusal. The checks on disk then show that neither file was moved or changed.
    EXPECT_EQ(test::status_of(ask(test::rename_irp(victim, "\\..\\moved.txt", true))), kStatusAccessDenied);
    EXPECT_FALSE(fs::exists(base_ / "moved.txt"));
    EXPECT_EQ(file_text(base_ / "secret.txt"), "secret");
    EXPECT_EQ(file_text(share_ / "hello.txt"), "hello drive");
}

TEST_F(DriveSession, OnlyASharedFolderBringsTheDeviceChannel) {
    {
        // The inner scope ends and joins this session before the server it talks to is replaced.
        SharingSession session(server_->port(), std::nullopt);
        auto channels = server_->client_channels();
        ASSERT_TRUE(channels.has_value());
        EXPECT_EQ(std::count(channels->begin(), channels->end(), "rdpdr"), 0);
        EXPECT_EQ(std::count(channels->begin(), channels->end(), "rdpsnd"), 0);
    }
    server_ = testpeers::RdpScriptServer::start();
    SharingSession session(server_->port(), DriveShare{share_.string(), "Shared"});
    auto channels = server_->client_channels();
    ASSERT_TRUE(channels.has_value());
    EXPECT_EQ(std::count(channels->begin(), channels->end(), "rdpdr"), 1);
    // The device channel never goes without the (silent) audio output channel.
    EXPECT_EQ(std::count(channels->begin(), channels->end(), "rdpsnd"), 1);
}

}  // namespace
}  // namespace quorv::rdp::drive
