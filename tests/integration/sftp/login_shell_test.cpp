// Every file operation under the login shells users really have: the host hands each command to
// the user's shell (bash, zsh or fish), and each operation must do what it says there, and only
// say it has when it has. A new file gets the host's default mode under each of them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "peers/process.hpp"
#include "sftp/archive_run.hpp"
#include "sftp/file_ops.hpp"
#include "sftp/listing.hpp"
#include "sftp/text_files.hpp"
#include "sftp/transfer.hpp"
#include "sftp_fixture.hpp"

namespace quorv::sftp::test {
namespace {

namespace fs = std::filesystem;

std::string read_local(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class LoginShellTest : public SftpPeerTest, public ::testing::WithParamInterface<std::string> {
  protected:
    LoginShellTest() { login_shell_ = GetParam(); }

    TransferContext context() {
        return TransferContext{handle_, "t-1", [](std::string, std::string) {}, ExistingTarget::refuse,
                               {},      {}};
    }

    testpeers::TempDir local_{"quorv-login-shell"};
};

TEST_P(LoginShellTest, EveryOperationDoesWhatItSays) {
    if (IsSkipped() || HasFatalFailure()) return;
    // The host really uses the shell under test.
    EXPECT_NE(block(run_remote(handle_, "echo \"$SHELL\""))->out.find(GetParam()), std::string::npos);
    const fs::path scratch = scratch_;

    ASSERT_TRUE(block(make_dir(handle_, scratch_ + "/made"))) << "mkdir";
    EXPECT_TRUE(fs::is_directory(scratch / "made"));

    ASSERT_TRUE(block(touch_file(handle_, scratch_ + "/touched")));
    EXPECT_TRUE(fs::is_regular_file(scratch / "touched"));
    EXPECT_EQ(mode_of(scratch / "touched"), 0644u);

    ASSERT_TRUE(block(rename_path(handle_, scratch_ + "/touched", scratch_ + "/it's \\ renamed")));
    EXPECT_FALSE(fs::exists(scratch / "touched"));
    EXPECT_TRUE(fs::exists(scratch / "it's \\ renamed"));

    ASSERT_TRUE(block(write_file(handle_, scratch_ + "/saved.txt", "saved text\n")));
    EXPECT_EQ(read_local(scratch / "saved.txt"), "saved text\n");
    EXPECT_EQ(mode_of(scratch / "saved.txt"), 0644u) << "a new file gets the default mode";
    auto read = block(read_file(handle_, scratch_ + "/saved.txt"));
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(*read, "saved text\n");

    const fs::path up = local_.path() / "up.bin";
    std::ofstream(up, std::ios::binary) << "uploaded \\ bytes";
    ASSERT_TRUE(block(upload_local_path(context(), up.string(), scratch_ + "/up.bin")));
    EXPECT_EQ(read_local(scratch / "up.bin"), "uploaded \\ bytes");
    EXPECT_EQ(mode_of(scratch / "up.bin"), 0644u);

    const fs::path tree = local_.path() / "tree";
    fs::create_directories(tree / "inner");
    std::ofstream(tree / "inner" / "leaf.txt") << "leaf";
    ASSERT_TRUE(block(upload_local_path(context(), tree.string(), scratch_ + "/tree")));
    EXPECT_EQ(read_local(scratch / "tree" / "inner" / "leaf.txt"), "leaf");

    const fs::path down = local_.path() / "down.bin";
    ASSERT_TRUE(block(download_remote_file(context(), scratch_ + "/up.bin", down.string())));
    EXPECT_EQ(read_local(down), "uploaded \\ bytes");

    auto listed = block(list_dir(handle_, scratch_));
    ASSERT_TRUE(listed) << listed.message();
    std::vector<std::string> names;
    for (const auto& e : *listed) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"made", "tree", "it's \\ renamed", "saved.txt", "up.bin"}));

    auto tools = block(probe_archive_tools(handle_));
    ASSERT_TRUE(tools) << tools.message();
    EXPECT_NE(std::find(tools->begin(), tools->end(), "tar"), tools->end());
    // The run's pid file is named by the operation id in the host's /tmp, which the three shells'
    // runs share when they run at once: each has an id of its own.
    const std::string operation = fmt::format("op-{}-{}", GetParam(), ::getpid());
    ArchiveCreateRequest pack{scratch_, {"tree"}, "tree.tar.gz", records::ArchiveFormat::tarGz, operation};
    auto packed = block(create_archive(handle_, pack, {}));
    ASSERT_TRUE(packed) << packed.message();
    EXPECT_TRUE(fs::is_regular_file(scratch / "tree.tar.gz"));

    ASSERT_TRUE(block(delete_path(handle_, scratch_ + "/tree")));
    EXPECT_FALSE(fs::exists(scratch / "tree"));

    // A failure is still one under every shell.
    EXPECT_FALSE(block(delete_path(handle_, scratch_ + "/none")));
    EXPECT_FALSE(block(make_dir(handle_, scratch_ + "/made")));
}

INSTANTIATE_TEST_SUITE_P(Shells, LoginShellTest, ::testing::Values("bash", "zsh", "fish"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quorv::sftp::test
