// The peer itself: the scratch folder belongs to the unprivileged user, who is refused what its
// permissions refuse, and a chosen PATH reaches the commands of a session.
#include <gtest/gtest.h>

#include "sftp_fixture.hpp"

namespace quorv::sftp::test {
namespace {

TEST_F(SftpPeerTest, ScratchFolderBelongsToAnUnprivilegedUser) {
    EXPECT_EQ(sh("id -u"), std::to_string(peer_uid()) + "\n");
    EXPECT_NE(peer_uid(), 0u);
    EXPECT_EQ(sh("stat -c %U " + scratch_), std::string(testpeers::kPasswordUser) + "\n");
    // Permissions hold for this user (root would be let through).
    auto denied = run("cat /etc/shadow");
    EXPECT_NE(denied.exit_status, 0);
    EXPECT_NE(denied.err.find("Permission denied"), std::string::npos) << denied.err;
}

TEST_F(SftpPeerTest, ChosenPathReachesTheCommands) {
    const auto dir = tool_dir("bin", {"ls", "stat", "sh"});
    use_path(dir);
    EXPECT_EQ(sh("echo \"$PATH\""), dir + "\n");
    EXPECT_EQ(sh("command -v ls"), dir + "/ls\n");
}

}  // namespace
}  // namespace quorv::sftp::test
