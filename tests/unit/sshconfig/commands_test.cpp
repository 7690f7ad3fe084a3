// The configuration commands through the dispatcher, on a real runtime, in a private home.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>

#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv::ipc {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

class SshConfigCommandsTest : public ::testing::Test {
  protected:
    test::TempHome home;
    fs::path ssh = fs::path(std::getenv("HOME")) / ".ssh";
    std::shared_ptr<test::TestShell> shell = test::TestShell::create();
};

TEST_F(SshConfigCommandsTest, ExistsAnswersForAFileOrAFolderAndNotForNothing) {
    EXPECT_EQ(shell->call("sshconfig_exists").json, "false");
    fs::create_directories(ssh / "config");
    EXPECT_EQ(shell->call("sshconfig_exists").json, "true");
    fs::remove(ssh / "config");
    test::write_file(ssh / "config", "Host a\n");
    EXPECT_EQ(shell->call("sshconfig_exists").json, "true");
}

TEST_F(SshConfigCommandsTest, TheScanAndTheReportOfAnImportedHost) {
    test::write_file(
        ssh / "config",
        "Host web\n  HostName web.example\n  ForwardAgent yes\nMatch exec \"test -e /nonexistent/q\"\n"
        "  Compression yes\n");
    const test::Answer scan = shell->call("sshconfig_scan");
    ASSERT_TRUE(scan.resolved) << scan.json;
    const json::value hosts = json::parse(scan.json).at("hosts");
    const json::value* web = nullptr;
    for (const auto& h : hosts.as_array())
        if (h.at("alias") == "web") web = &h;
    ASSERT_NE(web, nullptr) << scan.json;
    EXPECT_EQ(web->at("hostname"), "web.example");

    // The stored lists are someone's signed entries: only the user's own lists count.
    json::object options = web->at("options").as_object();
    options["accepted_weakenings"] = json::array{"ForwardAgent yes"};
    options["approved_commands"] = json::array{"test -e /nonexistent/q"};
    json::object args{{"host", "web.example"}, {"port", 22}, {"username", "ann"}, {"options", options}};
    auto report = [&] {
        const test::Answer a = shell->call("ssh_options_report", json::serialize(args));
        EXPECT_TRUE(a.resolved) << a.json;
        return json::parse(a.json);
    };
    json::value r = report();
    const auto forward_agent = [](const json::value& rep) {
        for (const auto& w : rep.at("weakenings").as_array())
            if (w.at("keyword") == "ForwardAgent") return w.at("accepted").as_bool();
        ADD_FAILURE() << "no ForwardAgent weakening in " << json::serialize(rep);
        return false;
    };
    EXPECT_FALSE(forward_agent(r));
    EXPECT_EQ(r.at("commands"), (json::array{"test -e /nonexistent/q"}));

    args["options"].as_object()["my_accepted_weakenings"] = json::array{"ForwardAgent yes"};
    args["options"].as_object()["my_approved_commands"] = json::array{"test -e /nonexistent/q"};
    r = report();
    EXPECT_TRUE(forward_agent(r));
    EXPECT_EQ(r.at("commands"), json::array{});
}

}  // namespace
}  // namespace quorv::ipc
