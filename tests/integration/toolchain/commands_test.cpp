// The toolchain commands through the dispatcher: a check's answer, an OpenTofu install from the
// test feed with its events on "toolchain-install-tofu", and the refusal of any other tool name.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>

#include "peers/release_feed.hpp"
#include "state/app_state.hpp"
#include "support/test_app.hpp"
#include "toolchain/slot.hpp"
#include "toolchain_fixture.hpp"

namespace quorv::toolchain {
namespace {

namespace fs = std::filesystem;
using testing::ToolFolder;

// Each test gets its own app, tool folder and feed peer. Commands go in as JSON text through the
// shell, and both their answers and their recorded events are compared as text, so key order and
// nulls count too.
class ToolchainCommands : public ::testing::Test, public test::TestApp {
  protected:
    // The members are built before this body runs, so the folder and the peer can already be read
    // here. The slot has to be changed before the first command, which would otherwise work with
    // the environment and feed the app came with.
    ToolchainCommands() {
        auto& slot = state->slot<ToolchainSlot>();
        slot.env.reset(folder.environment());
        slot.feed = std::make_shared<const ReleaseFeed>(
            FeedOptions{peer.base(), peer.downloads(), "Quorv (https://example.test/quorv)", peer.ca()});
    }
    // The check stands here because an ASSERT returns from its function with no value, which a
    // constructor does not allow.
    void SetUp() override { ASSERT_TRUE(peer.started()); }

    ToolFolder folder;
    // Declared after the folder because its own folder lies inside it; on the way out the peer
    // therefore goes first.
    testpeers::ReleaseFeedPeer peer{folder.root() / "feed"};
};

TEST_F(ToolchainCommands, CheckAnswersAStatusForAnyName) {
    folder.fake("mytool", "echo 'mytool 3.1'");
    test::Answer answer = shell->call("toolchain_check", R"({"tool":"mytool"})");
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(answer.json, R"({"installed":true,"version":"mytool 3.1","path":")" +
                               (folder.bin() / "mytool").string() +
                               R"(","warning":null,"localUnsupported":false,"wsl":false})");
    // A name with a leading blank still gets an answer, not installed and with null fields, while
    // toolchain_install refuses the same name.
    answer = shell->call("toolchain_check", R"({"tool":" tofu"})");
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(
        answer.json,
        R"({"installed":false,"version":null,"path":null,"warning":null,"localUnsupported":false,"wsl":false})");
}

TEST_F(ToolchainCommands, InstallingTofuSendsItsLinesThenOneClosingEventAndAnswersTheNewState) {
    const test::Answer answer = shell->call("toolchain_install", R"({"tool":"tofu"})");
    ASSERT_TRUE(answer.resolved) << answer.json;
    // The installed program is expected under the data folder, in a folder named after its
    // version, and not in the test's bin folder.
    const fs::path exe = state->data_dir() / "tools" / "opentofu" / "1.8.0" / "tofu";
    EXPECT_EQ(answer.json, R"({"installed":true,"version":"1.8.0","path":")" + exe.string() +
                               R"(","warning":null,"localUnsupported":false,"wsl":false})");
    std::vector<std::string> payloads;
    for (const test::RecordedEvent& e : shell->events()) {
        EXPECT_EQ(e.name, "toolchain-install-tofu");
        payloads.push_back(e.payload);
    }
    // Comparing the whole list fixes the order and the count: five progress lines with done false,
    // then one closing event whose message is the bare version.
    const std::vector<std::string> expected{
        R"({"tool":"tofu","message":"Asking GitHub for the latest release…","done":false,"success":false})",
        R"({"tool":"tofu","message":"Downloading tofu_1.8.0_linux_amd64.tar.gz…","done":false,"success":false})",
        R"({"tool":"tofu","message":"Verifying against the published SHA256SUMS…","done":false,"success":false})",
        R"({"tool":"tofu","message":"Unpacking…","done":false,"success":false})",
        R"({"tool":"tofu","message":"OpenTofu 1.8.0 installed at )" + exe.string() +
            R"(","done":false,"success":false})",
        R"({"tool":"tofu","message":"1.8.0","done":true,"success":true})",
    };
    EXPECT_EQ(payloads, expected);
}

TEST_F(ToolchainCommands, AFailedTofuInstallClosesWithItsSentenceAndIsRefusedWithIt) {
    peer.set_latest_tag("v6.6.6");
    const test::Answer answer = shell->call("toolchain_install", R"({"tool":"tofu"})");
    ASSERT_FALSE(answer.resolved);
    // The literal needs the x delimiter: the text itself holds a parenthesis followed by a quote,
    // which would end a plain raw string early.
    EXPECT_EQ(answer.json, R"x("No such release asset (HTTP 404 Not Found)")x");
    const auto events = shell->events();
    // Stops the test here when nothing was sent, since back() on an empty list is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(
        events.back().payload,
        R"x({"tool":"tofu","message":"No such release asset (HTTP 404 Not Found)","done":true,"success":false})x");
}

TEST_F(ToolchainCommands, InstallingAnsibleAnswersTheCheckAfterItOrTheInstallersSentence) {
    folder.fake("pipx", "echo 'no network' >&2; exit 3");
    test::Answer answer = shell->call("toolchain_install", R"({"tool":"ansible"})");
    ASSERT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json, R"("pipx install failed with exit code 3")");
    ASSERT_FALSE(shell->events().empty());
    EXPECT_EQ(
        shell->events().back().payload,
        R"({"tool":"ansible","message":"pipx install failed with exit code 3","done":true,"success":false})");

    // An installer that puts the program into pipx's folder: the answer is the check after it.
    const fs::path pipx = folder.home() / ".local" / "bin";
    // Staged outside the bin folder, so that it is the fake pipx's copy that puts the program at
    // the path the answer must name.
    const fs::path staged =
        folder.fake_in(folder.root() / "staged", "ansible", "echo 'ansible [core 2.16.1]'");
    // Takes the place of the failing pipx above. The absolute paths to mkdir and cp keep the
    // script independent of the test's PATH.
    folder.fake("pipx",
                "/bin/mkdir -p " + pipx.string() + " && /bin/cp " + staged.string() + " " + pipx.string());
    answer = shell->call("toolchain_install", R"({"tool":"ansible"})");
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(answer.json, R"({"installed":true,"version":"ansible [core 2.16.1]","path":")" +
                               (pipx / "ansible").string() +
                               R"(","warning":null,"localUnsupported":false,"wsl":false})");
    for (const test::RecordedEvent& e : shell->events()) EXPECT_EQ(e.name, "toolchain-install-ansible");
    EXPECT_EQ(shell->events().back().payload,
              R"({"tool":"ansible","message":"ansible [core 2.16.1]","done":true,"success":true})");
}

TEST_F(ToolchainCommands, OtherToolNamesAreRefusedAndSendNothing) {
    // Names are matched exactly: other capitals, a blank on either side, another tool and the
    // empty name are all refused. The name comes back unchanged in the sentence, so " tofu" gives
    // two blanks after the colon and "" leaves one at the end.
    for (const char* tool : {"Tofu", "ANSIBLE", " tofu", "tofu ", "terraform", ""}) {
        const boost::json::object args{{"tool", tool}};
        const test::Answer answer = shell->call("toolchain_install", boost::json::serialize(args));
        ASSERT_FALSE(answer.resolved) << tool;
        EXPECT_EQ(answer.json,
                  boost::json::serialize(boost::json::value(std::string("Unknown tool: ") + tool)));
    }
    // Checked once after all six names: none of them sent an event or reached the feed, so the
    // refusal comes before any install work.
    EXPECT_TRUE(shell->events().empty());
    EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace quorv::toolchain
