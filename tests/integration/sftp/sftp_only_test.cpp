// Accounts that allow SFTP only, set up as sshd allows it: its own SFTP server forced on every
// session, an external sftp-server forced instead, and a chroot with the internal server. Every
// command of the file browser and the transfers, on a new name and on a taken one with each
// answer, either asks its question (a download onto a local name that is taken) or fails with the
// sentence that names such an account; none succeeds without doing anything, and no file on
// either side changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "commands_fixture.hpp"
#include "sftp/errors.hpp"

namespace quorv::sftp::test::sftponly {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";

// How the account is held to SFTP.
enum class Forced { internal_sftp, external_server, chroot };

class SftpOnlyTest : public RegisteredConnectionTest, public ::testing::WithParamInterface<Forced> {
  protected:
    void TearDown() override {
        RegisteredConnectionTest::TearDown();
        std::error_code ec;
        if (!chroot_.empty()) fs::remove_all(chroot_, ec);
    }

    // Makes the host's folder of the files (as the test's root, since the account runs no command)
    // and restarts the peer with the account held to SFTP. Returns the folder as the account sees it.
    std::string hold_to_sftp() {
        const std::string user = testpeers::kPasswordUser;
        std::vector<std::string> lines;
        std::string seen;
        switch (GetParam()) {
            case Forced::internal_sftp:
                lines = {"Subsystem sftp internal-sftp", "Match User " + user,
                         "    ForceCommand internal-sftp"};
                host_dir_ = scratch_ + "/files";
                seen = host_dir_;
                break;
            case Forced::external_server:
                if (!fs::exists(kSftpServer)) ADD_FAILURE() << kSftpServer << " is not installed";
                lines = {std::string("Subsystem sftp ") + kSftpServer, "Match User " + user,
                         std::string("    ForceCommand ") + kSftpServer};
                host_dir_ = scratch_ + "/files";
                seen = host_dir_;
                break;
            case Forced::chroot: {
                // sshd takes a chroot only when every folder of its path is root's and writable by
                // root alone: /run is, /tmp is not.
                static std::atomic<int> count{0};
                chroot_ =
                    "/run/quorv-sftp-chroot-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
                fs::create_directories(chroot_);
                fs::permissions(chroot_, fs::perms(0755));
                lines = {"Subsystem sftp internal-sftp", "Match User " + user,
                         "    ChrootDirectory " + chroot_, "    ForceCommand internal-sftp"};
                host_dir_ = chroot_ + "/files";
                seen = "/files";
                break;
            }
        }
        fs::create_directories(host_dir_);
        EXPECT_EQ(::chown(host_dir_.c_str(), peer_uid(), peer_gid()), 0);
        put_file(host_dir_ + "/old.txt", "old content\n");
        fs::create_directories(host_dir_ + "/pack");
        EXPECT_EQ(::chown((host_dir_ + "/pack").c_str(), peer_uid(), peer_gid()), 0);
        put_file(host_dir_ + "/pack.tar.gz", "not an archive\n");
        use_sshd_lines(lines);
        register_connection();
        return seen;
    }

    std::string host_dir_;
    std::string chroot_;
};

TEST_P(SftpOnlyTest, EveryCommandNamesTheAccountAndChangesNothing) {
    const std::string dir = hold_to_sftp();
    testpeers::TempDir local_dir("quorv-sftp-only-local");
    const std::string local = local_dir.path().string();
    std::ofstream(local + "/up.txt") << "new content\n";
    std::ofstream(local + "/taken.txt") << "local content\n";
    fs::create_directories(local + "/tree");
    std::ofstream(local + "/tree/a.txt") << "a\n";
    const std::string said(kSftpOnlyText);
    const std::string io = "IO error: " + said;

    struct Case {
        std::string command;
        json::object args;
        std::string expected;
    };
    std::vector<Case> cases{
        {"sftp_home_dir", {}, said},
        {"sftp_list_dir", {{"path", dir}}, said},
        {"sftp_mkdir", {{"path", dir + "/new"}}, said},
        {"sftp_touch", {{"path", dir + "/touched.txt"}}, said},
        {"sftp_rename", {{"oldPath", dir + "/old.txt"}, {"newPath", dir + "/renamed.txt"}}, said},
        {"sftp_delete", {{"path", dir + "/old.txt"}}, said},
        {"sftp_read_file", {{"path", dir + "/old.txt"}}, said},
        {"sftp_write_file", {{"path", dir + "/old.txt"}, {"content", "edited\n"}}, said},
        {"sftp_upload", {{"localPath", local + "/up.txt"}, {"remotePath", dir + "/up.txt"}}, said},
        {"sftp_upload",
         {{"localPath", local + "/up.txt"}, {"remotePath", dir + "/old.txt"}, {"onExists", "ask"}},
         said},
        {"sftp_upload",
         {{"localPath", local + "/up.txt"}, {"remotePath", dir + "/old.txt"}, {"onExists", "keepBoth"}},
         said},
        {"sftp_upload",
         {{"localPath", local + "/up.txt"}, {"remotePath", dir + "/old.txt"}, {"onExists", "replace"}},
         io},
        {"sftp_upload",
         {{"localPath", local + "/tree"}, {"remotePath", dir + "/pack"}, {"onExists", "replace"}},
         io},
        {"sftp_download", {{"remotePath", dir + "/old.txt"}, {"localPath", local + "/down.txt"}}, io},
        {"sftp_download",
         {{"remotePath", dir + "/old.txt"}, {"localPath", local + "/taken.txt"}, {"onExists", "ask"}},
         "question taken.txt"},
        {"sftp_download",
         {{"remotePath", dir + "/old.txt"}, {"localPath", local + "/taken.txt"}, {"onExists", "keepBoth"}},
         io},
        {"sftp_download",
         {{"remotePath", dir + "/old.txt"}, {"localPath", local + "/taken.txt"}, {"onExists", "replace"}},
         io},
        {"sftp_archive_tools", {}, said},
    };
    for (const std::string answer : {"ask", "keepBoth", "replace"}) {
        json::object create{
            {"directory", dir},  {"entries", json::array{"pack"}}, {"archiveName", "pack.tar.gz"},
            {"format", "tarGz"}, {"operationId", "c-" + answer},   {"onExists", answer}};
        cases.push_back({"sftp_archive_create", create, said});
        json::object extract{{"directory", dir},
                             {"archiveName", "pack.tar.gz"},
                             {"operationId", "x-" + answer},
                             {"onExists", answer}};
        cases.push_back({"sftp_archive_extract", extract, said});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + json::serialize(c.args));
        EXPECT_EQ(outcome(c.command, c.args), c.expected);
    }
    EXPECT_EQ(names_in(host_dir_), (std::vector<std::string>{"old.txt", "pack", "pack.tar.gz"}));
    EXPECT_EQ(read_all(host_dir_ + "/old.txt"), "old content\n");
    EXPECT_EQ(read_all(host_dir_ + "/pack.tar.gz"), "not an archive\n");
    EXPECT_TRUE(names_in(host_dir_ + "/pack").empty());
    EXPECT_EQ(names_in(local), (std::vector<std::string>{"taken.txt", "tree", "up.txt"}));
    EXPECT_EQ(read_all(local + "/taken.txt"), "local content\n");
}

INSTANTIATE_TEST_SUITE_P(Forced, SftpOnlyTest,
                         ::testing::Values(Forced::internal_sftp, Forced::external_server, Forced::chroot),
                         [](const ::testing::TestParamInfo<Forced>& info) {
                             switch (info.param) {
                                 case Forced::internal_sftp:
                                     return std::string("InternalSftp");
                                 case Forced::external_server:
                                     return std::string("ExternalServer");
                                 case Forced::chroot:
                                     return std::string("Chroot");
                             }
                             return std::string("Unknown");
                         });

}  // namespace
}  // namespace quorv::sftp::test::sftponly
