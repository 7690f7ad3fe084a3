// The transfers against Dropbear, a second SSH server set up unlike OpenSSH's (its own session
// handling, the login shell's environment, OpenSSH's sftp-server beside it): uploads and
// downloads onto new and taken names with each answer carry the bytes exactly and write over
// nothing unasked, as against OpenSSH.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "commands_fixture.hpp"
#include "peers/process.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::sftp::test::dropbear {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Every byte value, and more than one line of the upload and one block of the download.
std::string varied_bytes(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    unsigned x = seed;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

class DropbearTransferTest : public RegisteredConnectionTest {
  protected:
    void SetUp() override {
        RegisteredConnectionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path program = "/usr/sbin/dropbear";
        if (!fs::exists(program)) QUORV_SKIP_UNLESS_CI("Dropbear is not installed (dropbear-bin)");
        dir_ = std::make_unique<testpeers::TempDir>("quorv-sftp-dropbear");
        const auto key = dir_->path() / "host_key";
        auto made = testpeers::run({"/usr/bin/dropbearkey", "-t", "ed25519", "-f", key.string()});
        ASSERT_EQ(made.status, 0) << made.output;
        const std::uint16_t port = testpeers::free_port();
        // In the foreground, logging to standard error; its SFTP subsystem is /usr/lib/sftp-server,
        // OpenSSH's server (openssh-sftp-server).
        server_ = testpeers::Child::start(
            {program.string(), "-F", "-E", "-p", "127.0.0.1:" + std::to_string(port), "-r", key.string()}, {},
            dir_->path() / "log");
        ASSERT_TRUE(testpeers::wait_listening(port)) << "Dropbear did not start";
        ssh::client::ClientSettings settings;
        settings.host = "127.0.0.1";
        settings.port = port;
        settings.user = testpeers::kPasswordUser;
        auto client = connect_over(ssh::client::test::tcp_transport(port), settings);
        ASSERT_TRUE(client) << client.message();
        ssh::client::SshLogin with_password;
        with_password.password = testpeers::kPassword;
        auto st = ssh::client::test::ClientPeerTest::login(**client, with_password);
        ASSERT_TRUE(st) << st.message();
        client_ = *client;
        handle_ = std::make_shared<ssh::SharedConnection>(client_);
        register_connection();
    }

    // A folder of the peer's user in the scratch folder.
    std::string folder(const std::string& name) {
        std::string path = scratch_ + "/" + name;
        fs::create_directories(path);
        EXPECT_EQ(::chown(path.c_str(), peer_uid(), peer_gid()), 0);
        return path;
    }

    std::unique_ptr<testpeers::TempDir> dir_;
    testpeers::Child server_;
};

TEST_F(DropbearTransferTest, TransfersCarryTheBytesAndWriteOverNothingUnasked) {
    const std::string remote = folder("remote");
    const std::string local = folder("local");
    const std::string up = varied_bytes(300000, 1);
    const std::string down = varied_bytes(1200000, 2);
    put_file(local + "/up.bin", up);
    put_file(local + "/empty", "");
    put_file(remote + "/down.bin", down);
    put_file(remote + "/taken.bin", "remote old\n");
    put_file(local + "/taken.bin", "local old\n");

    struct Case {
        std::string command;
        json::object args;
        std::string expected;
    };
    const auto upload = [&](const std::string& from, const std::string& to, const std::string& answer) {
        json::object a{{"localPath", local + "/" + from}, {"remotePath", remote + "/" + to}};
        if (!answer.empty()) a["onExists"] = answer;
        return a;
    };
    const auto download = [&](const std::string& from, const std::string& to, const std::string& answer) {
        json::object a{{"remotePath", remote + "/" + from}, {"localPath", local + "/" + to}};
        if (!answer.empty()) a["onExists"] = answer;
        return a;
    };
    const std::vector<Case> cases{
        {"sftp_upload", upload("up.bin", "new.bin", ""), "ok"},
        {"sftp_upload", upload("empty", "empty", ""), "ok"},
        {"sftp_upload", upload("up.bin", "taken.bin", ""), "question taken.bin"},
        {"sftp_upload", upload("up.bin", "taken.bin", "ask"), "question taken.bin"},
        {"sftp_upload", upload("up.bin", "taken.bin", "keepBoth"), "ok"},
        {"sftp_download", download("down.bin", "new.bin", ""), "ok"},
        {"sftp_download", download("down.bin", "taken.bin", "ask"), "question taken.bin"},
        {"sftp_download", download("down.bin", "taken.bin", "keepBoth"), "ok"},
        {"sftp_download", download("missing.bin", "missing.bin", ""),
         "File not found: " + remote + "/missing.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + json::serialize(c.args));
        EXPECT_EQ(outcome(c.command, c.args), c.expected);
    }
    EXPECT_EQ(read_all(remote + "/new.bin"), up);
    EXPECT_TRUE(fs::exists(remote + "/empty"));
    EXPECT_EQ(fs::file_size(remote + "/empty"), 0u);
    EXPECT_EQ(read_all(remote + "/taken.bin"), "remote old\n");
    EXPECT_EQ(read_all(remote + "/taken-1.bin"), up);
    EXPECT_EQ(read_all(local + "/new.bin"), down);
    EXPECT_EQ(read_all(local + "/taken.bin"), "local old\n");
    EXPECT_EQ(read_all(local + "/taken-1.bin"), down);

    // Replace writes over the taken names, in place of what they held.
    EXPECT_EQ(outcome("sftp_upload", upload("up.bin", "taken.bin", "replace")), "ok");
    EXPECT_EQ(outcome("sftp_download", download("down.bin", "taken.bin", "replace")), "ok");
    EXPECT_EQ(read_all(remote + "/taken.bin"), up);
    EXPECT_EQ(read_all(local + "/taken.bin"), down);
    // No temporary file is left on either side.
    EXPECT_EQ(names_in(remote),
              (std::vector<std::string>{"down.bin", "empty", "new.bin", "taken-1.bin", "taken.bin"}));
    EXPECT_EQ(names_in(local),
              (std::vector<std::string>{"empty", "new.bin", "taken-1.bin", "taken.bin", "up.bin"}));
}

// A replacing upload that the disconnect cuts leaves the old file as it was and no copy: Dropbear
// ends the host's decoder its own way, and the copy still goes.
TEST_F(DropbearTransferTest, ACutUploadLeavesTheOldFileAndNoCopy) {
    const std::string remote = folder("remote");
    put_file(remote + "/taken.bin", "remote old\n");
    testpeers::TempDir local("quorv-dropbear-cut");
    const fs::path source = local.path() / "big";
    { std::ofstream create(source); }
    fs::resize_file(source, 1024ull * 1024 * 1024);  // sparse: read fast, takes no disk
    auto up = call("sftp_upload", {{"connectionId", "conn-1"},
                                   {"localPath", source.string()},
                                   {"remotePath", remote + "/taken.bin"},
                                   {"onExists", "replace"}});
    ASSERT_TRUE(up.resolved) << up.json;
    const std::string id(json::parse(up.json).as_string());
    const auto sent = [&] {
        for (const auto& e : app_->shell->events())
            if (e.name == "transfer-progress-" + id &&
                json::parse(e.payload).at("bytesTransferred").to_number<std::uint64_t>() > 0)
                return true;
        return false;
    };
    for (int i = 0; i < 3000 && !sent(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(sent()) << "the upload did not start";
    auto gone = call("ssh_disconnect", {{"connectionId", "conn-1"}});
    ASSERT_TRUE(gone.resolved) << gone.json;
    ASSERT_TRUE(app_->shell->wait_for_event("transfer-error-" + id, std::chrono::milliseconds(0)))
        << "the upload had not ended when the disconnect answered";
    for (int i = 0; i < 300 && names_in(remote).size() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(names_in(remote), std::vector<std::string>{"taken.bin"}) << "the host kept the upload's copy";
    EXPECT_EQ(read_all(remote + "/taken.bin"), "remote old\n");
}

}  // namespace
}  // namespace quorv::sftp::test::dropbear
