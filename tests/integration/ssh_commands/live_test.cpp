// The commands on a live terminal against real sshd: the size the shell sees after ssh_resize,
// output produced before the page listens, the exit event, and the remote OS.
#include <boost/json/parse.hpp>

#include <fstream>
#include <sstream>
#include <thread>

#include "fixture.hpp"
#include "ssh/client/os_probe.hpp"

namespace quorv::ipc::testing {
namespace {

namespace json = boost::json;

class LiveTerminal : public PasswordTerminal {};

TEST_F(LiveTerminal, TheShellSeesTheNewSize) {
    ok("ssh_ready", {{"connectionId", "t"}});
    EXPECT_EQ(ok("ssh_resize", {{"connectionId", "t"}, {"cols", 123}, {"rows", 45}}), json::value(nullptr));
    type("t", "stty size\n");
    EXPECT_TRUE(wait_output("t", "45 123\r\n")) << output("t");
}

// 3 MiB printed before the page listens: all of it arrives once and in order without ssh_ready
// (the hold-back lets go at 2 MiB), and a later ssh_ready adds nothing.
TEST_F(LiveTerminal, OutputBeforeReadyArrivesOnceInOrder) {
    type("t", "seq 1 420000; echo finished-$((40+2))\n");
    ASSERT_TRUE(wait_output("t", "finished-42\r\n", std::chrono::seconds(60)));
    std::string expected;
    for (int i = 1; i <= 420000; ++i) expected += std::to_string(i) + "\r\n";
    ASSERT_GT(expected.size(), 3u * 1024u * 1024u);
    const std::string before = output("t");
    const std::size_t at = before.find(expected);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(before.find(expected, at + 1), std::string::npos);
    const std::size_t pieces = payloads("ssh-data-t").size();

    ok("ssh_ready", {{"connectionId", "t"}});
    ok("ssh_ready", {{"connectionId", "t"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(payloads("ssh-data-t").size(), pieces);
    EXPECT_EQ(output("t"), before);
}

// The page that calls ssh_ready paces the output from then on: without its acknowledgements the
// terminal stops near the flow window's size; acknowledging what it received lets the rest through.
TEST_F(LiveTerminal, ThePageThatIsReadyPacesTheOutput) {
    constexpr std::uint64_t kPage = 7;
    const std::string event = "ssh-data-t";
    state->page_flow->page_opened(kPage);
    auto ready = shell->call_from_page(kPage, "ssh_ready", R"({"connectionId":"t"})");
    ASSERT_TRUE(ready.resolved) << ready.json;
    type("t", "seq 1 300000; echo paced-$((2+3))\n");

    std::size_t size = 0;
    for (int still = 0; still < 10;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::size_t now = output("t").size();
        still = now == size && now > 0 ? still + 1 : 0;
        size = now;
    }
    EXPECT_LT(size, 1024u * 1024u);
    EXPECT_EQ(output("t").find("paced-5"), std::string::npos);

    std::uint64_t acked = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (output("t").find("paced-5") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        const std::uint64_t received = output("t").size();
        if (received > acked) state->page_flow->page_acked(kPage, event, received - acked);
        acked = received;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(output("t").find("300000\r\npaced-5"), std::string::npos);
}

// A connect under an id that is registered already replaces the older connection.
TEST_F(LiveTerminal, ASecondConnectUnderTheSameIdReplacesTheFirst) {
    json::object args = connect_args(*sshd, "t", "password");
    args["password"] = testpeers::kPassword;
    args["cols"] = 91;
    auto answer = connect(args);
    ASSERT_TRUE(answer.resolved) << answer.json;
    const json::value list = ok("ssh_list_connections");
    ASSERT_EQ(list.as_array().size(), 1u);
    EXPECT_EQ(list.as_array()[0].at("id"), json::value("t"));

    ok("ssh_ready", {{"connectionId", "t"}});
    EXPECT_EQ(ok("ssh_send", {{"connectionId", "t"}, {"data", json::array{}}}), json::value(nullptr));
    type("t", "stty size\n");
    EXPECT_TRUE(wait_output("t", "24 91\r\n")) << output("t");
}

TEST_F(LiveTerminal, ExitEndsWithANullExitEvent) {
    ok("ssh_ready", {{"connectionId", "t"}});
    type("t", "exit\n");
    ASSERT_TRUE(shell->wait_for_event("ssh-exit-t", std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto exits = payloads("ssh-exit-t");
    ASSERT_FALSE(exits.empty());
    EXPECT_EQ(exits.back(), "null");
    EXPECT_EQ(rejected("ssh_send", {{"connectionId", "t"}, {"data", json::array{65}}}),
              "Send error: channel closed");
    EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", "t"}}), json::value(nullptr));
}

// The process's resident memory, in bytes.
std::size_t resident_bytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// A shell that never reads its input: 1 MiB pieces of ssh_send are taken until the session's
// pending input is full, then refused with a sentence; memory stays bounded.
TEST_F(LiveTerminal, InputToAShellThatNeverReadsHasACeiling) {
    ok("ssh_ready", {{"connectionId", "t"}});
    type("t", "stty raw -echo; exec sleep 600\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    json::array piece;
    piece.reserve(1024 * 1024);
    for (int i = 0; i < 1024 * 1024; ++i) piece.push_back(65 + i % 26);
    const std::string args = json::serialize(json::object{{"connectionId", "t"}, {"data", piece}});
    piece = {};
    const std::size_t before = resident_bytes();
    int taken = 0;
    std::string refusal;
    for (int i = 0; i < 256 && refusal.empty(); ++i) {
        auto answer = shell->call("ssh_send", args);
        if (answer.resolved)
            ++taken;
        else
            refusal = std::string(json::parse(answer.json).as_string());
    }
    const std::size_t after = resident_bytes();
    EXPECT_EQ(refusal, "The host is not taking input; nothing more was queued.");
    EXPECT_LT(taken, 32) << "pieces taken before the refusal";
    EXPECT_LT(after, before + 96u * 1024u * 1024u) << "grew from " << before << " to " << after;
    // The connection is still there and still takes its other commands.
    EXPECT_EQ(ok("ssh_resize", {{"connectionId", "t"}, {"cols", 90}, {"rows", 30}}), json::value(nullptr));
    EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", "t"}}), json::value(nullptr));
}

std::string read_text(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(LiveTerminal, TheRemoteOsIsTheOsReleaseId) {
    const auto expected = ssh::client::os_from_release(read_text("/etc/os-release"));
    ASSERT_TRUE(expected);
    EXPECT_EQ(ok("ssh_detect_os", {{"connectionId", "t"}}), json::value(*expected));
    // The connection is untouched by the probes.
    ok("ssh_ready", {{"connectionId", "t"}});
    type("t", "echo still-$((1+1))\n");
    EXPECT_TRUE(wait_output("t", "still-2"));
}

}  // namespace
}  // namespace quorv::ipc::testing
