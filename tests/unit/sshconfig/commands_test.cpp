// The configuration commands through the dispatcher, on a real runtime, in a private home.
#include <gtest/gtest.h>

#include <unistd.h>
#include <boost/json.hpp>

#include <cstdint>
#include <cstdio>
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
    const json::value scanned = json::parse(scan.json);
    const json::value& hosts = scanned.at("hosts");
    const json::value* web = nullptr;
    for (const auto& h : hosts.as_array())
        if (h.at("alias") == "web") web = &h;
    ASSERT_NE(web, nullptr) << scan.json;
    EXPECT_EQ(web->at("hostname"), "web.example");

    // The stored lists are someone's signed entries: only the user's own lists count.
    // What the import dialog saves: the options with the host's files put back from the sources.
    json::object options = web->at("options").as_object();
    json::array& files = options["imported"].as_object()["files"].as_array();
    for (const auto& place : web->at("sources").as_array())
        files.push_back(scanned.at("sources").at(static_cast<std::size_t>(place.as_int64())));
    ASSERT_FALSE(files.empty());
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

// A file written with `size` bytes: a Host line, then comment lines.
void write_sized(const fs::path& path, std::uintmax_t size) {
    std::string text = "Host big\n";
    text.resize(size, '#');
    text.back() = '\n';
    test::write_file(path, text);
}

TEST_F(SshConfigCommandsTest, AFileOverTheLimitIsRefusedByName) {
    // One file past the limit: read as far as its size, never into memory.
    test::write_file(ssh / "config", "Include huge.conf\nHost small\n  HostName small.example\n");
    {
        std::FILE* f = std::fopen((ssh / "huge.conf").c_str(), "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::ftruncate(::fileno(f), 64 << 20), 0);  // sparse: takes no room
        std::fclose(f);
    }
    test::Answer scan = shell->call("sshconfig_scan");
    EXPECT_FALSE(scan.resolved);
    EXPECT_NE(scan.json.find((ssh / "huge.conf").string()), std::string::npos) << scan.json;
    EXPECT_NE(scan.json.find("larger than 4 MiB"), std::string::npos) << scan.json;

    // Files each within the limit, more than the total in all: the one that crosses it is named.
    fs::remove(ssh / "huge.conf");
    test::write_file(ssh / "config", "Include part*.conf\n");
    for (int i = 1; i <= 5; ++i) write_sized(ssh / ("part" + std::to_string(i) + ".conf"), 3'900'000);
    scan = shell->call("sshconfig_scan");
    EXPECT_FALSE(scan.resolved);
    EXPECT_NE(scan.json.find((ssh / "part5.conf").string()), std::string::npos) << scan.json;
    EXPECT_NE(scan.json.find("16 MiB"), std::string::npos) << scan.json;

    // Within both limits the same files are read.
    fs::remove(ssh / "part5.conf");
    scan = shell->call("sshconfig_scan");
    ASSERT_TRUE(scan.resolved) << scan.json.substr(0, 300);
    std::size_t parts = 0;
    const json::value read = json::parse(scan.json);
    for (const auto& source : read.at("sources").as_array())
        parts += std::string_view(source.at("path").as_string()).find("/part") != std::string_view::npos;
    EXPECT_EQ(parts, 4u);
}

}  // namespace
}  // namespace quorv::ipc
