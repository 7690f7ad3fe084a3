// db_detect through the dispatcher: on the host of a terminal tab (the listing over its SSH
// connection, containers first, a mysqld told MariaDB by its greeting through the same
// connection), on this device without a tab (this machine's own listing, then the well-known
// ports: a server is found by its process whatever its port), and its
// refusals (the Databases switch, an id that names no live connection, a tab that was closed).
#include <boost/asio/ip/tcp.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "fixture.hpp"
#include "peers/process.hpp"

namespace quorv::ipc::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

constexpr const char* kMariadbGreeting =
    "R\x01\x02\x03\x0a"
    "5.5.5-10.11.6-MariaDB-log";

void make_runnable(const fs::path& p) {
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

// The entry of `list` on `port`, or null.
json::value on_port(const json::value& list, std::uint16_t port) {
    for (const auto& entry : list.as_array())
        if (entry.at("port").to_number<std::uint16_t>() == port) return entry;
    return nullptr;
}

json::value entry(const char* engine, std::uint16_t port, std::optional<std::string> label) {
    json::object e{{"engine", engine}, {"host", "127.0.0.1"}, {"port", port}};
    e["label"] = label ? json::value(*label) : json::value(nullptr);
    return e;
}

// The first bytes a server on 127.0.0.1:port sends (none when nothing listens there).
std::optional<std::string> greeting_of(std::uint16_t port) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) return std::nullopt;
    std::array<char, 256> buffer{};
    const std::size_t n = socket.read_some(asio::buffer(buffer), ec);
    return std::string(buffer.data(), ec ? 0 : n);
}

class DbDetectCommand : public SshCommands {
  protected:
    void SetUp() override {
        SshCommands::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        switch_databases(true);
    }
    void TearDown() override { listeners_.clear(); }

    void switch_databases(bool on) { ok("devops_set_enabled", {{"tool", "databases"}, {"enabled", on}}); }

    // A listener started as `user` (root when empty) under the process name `name`.
    void listen_as(const fs::path& bin, const std::string& name, const std::string& user, std::uint16_t port,
                   const std::string& greeting) {
        const fs::path named = bin / name;
        if (!fs::exists(named)) fs::create_symlink("/usr/bin/python3", named);
        std::vector<std::string> argv;
        if (!user.empty()) argv = {"setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups"};
        for (std::string a : {named.string(), (bin / "listener.py").string(), std::string("127.0.0.1"),
                              std::to_string(port), greeting})
            argv.push_back(std::move(a));
        listeners_.push_back(testpeers::Child::start(argv));
    }

    std::vector<testpeers::Child> listeners_;
};

TEST_F(DbDetectCommand, OnTheHostOfATerminalTab) {
    testpeers::TempDir dir("quorv-db-detect");
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    make_runnable(bin);
    fs::copy_file(QUORV_DETECT_LISTENER, bin / "listener.py");
    fs::permissions(bin / "listener.py", fs::perms::owner_read | fs::perms::owner_write |
                                             fs::perms::group_read | fs::perms::others_read);
    const std::uint16_t published = testpeers::free_port();
    std::ofstream(bin / "docker") << "#!/bin/sh\nprintf 'pg-main\\tpostgres:16\\t0.0.0.0:" << published
                                  << "->5432/tcp\\n'\n";
    make_runnable(bin / "docker");
    testpeers::ensure_user(testpeers::kPasswordUser, testpeers::kPassword);
    const std::uint16_t mysqld = testpeers::free_port();
    listen_as(bin, "mysqld", testpeers::kPasswordUser, mysqld, kMariadbGreeting);

    auto options = passwords_only();
    options.extra_lines = {"SetEnv PATH=" + bin.string() + ":/usr/bin:/bin"};
    auto sshd = testpeers::Sshd::start(options);
    json::object args = connect_args(*sshd, "t", "password");
    args["password"] = testpeers::kPassword;
    ASSERT_TRUE(connect(args).resolved);

    // The listener shows in the host's `ss` once it listens (bounded wait).
    json::value list;
    const auto until = std::chrono::steady_clock::now() + testpeers::kPeerStartLimit;
    for (;;) {
        list = ok("db_detect", {{"connectionId", "t"}});
        if (!on_port(list, mysqld).is_null() || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(200ms);
    }
    const std::string text = json::serialize(list);
    ASSERT_TRUE(list.is_array()) << text;
    ASSERT_FALSE(list.as_array().empty()) << text;
    // The container comes first; the mysqld of the listing is probed through the tab's connection.
    EXPECT_EQ(list.as_array()[0], entry("postgres", published, "pg-main")) << text;
    EXPECT_EQ(on_port(list, mysqld), entry("mariadb", mysqld, "mysqld")) << text;

    EXPECT_EQ(rejected("db_detect", {{"connectionId", "no-such-tab"}}), "That tab is not connected");
    switch_databases(false);
    EXPECT_EQ(rejected("db_detect", {{"connectionId", "t"}}),
              "Databases is turned off. Turn it on in Settings → DevOps.");
    EXPECT_EQ(rejected("db_detect", {}), "Databases is turned off. Turn it on in Settings → DevOps.");
    switch_databases(true);

    ok("ssh_disconnect", {{"connectionId", "t"}});
    EXPECT_EQ(rejected("db_detect", {{"connectionId", "t"}}), "That tab is not connected");
}

TEST_F(DbDetectCommand, OnThisDevice) {
    testpeers::TempDir dir("quorv-db-detect");
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    fs::copy_file(QUORV_DETECT_LISTENER, bin / "listener.py");
    // A server on a port no table knows, named by its process as this machine's `ss` lists it.
    const std::uint16_t port = testpeers::free_port();
    listen_as(bin, "mysqld", "", port, kMariadbGreeting);
    const auto started = std::chrono::steady_clock::now() + testpeers::kPeerStartLimit;
    while (!greeting_of(port) && std::chrono::steady_clock::now() < started)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(greeting_of(port)) << "the listener did not start";

    for (const json::object& args : {json::object{}, json::object{{"connectionId", nullptr}}}) {
        const json::value list = ok("db_detect", args);
        const std::string text = json::serialize(list);
        ASSERT_TRUE(list.is_array()) << text;
        // Found whatever its port, told MariaDB by its greeting.
        EXPECT_EQ(on_port(list, port), entry("mariadb", port, "mysqld")) << text;
        // Never two entries for one host and port.
        for (std::size_t i = 0; i < list.as_array().size(); ++i)
            for (std::size_t j = i + 1; j < list.as_array().size(); ++j)
                EXPECT_FALSE(list.as_array()[i].at("host") == list.as_array()[j].at("host") &&
                             list.as_array()[i].at("port") == list.as_array()[j].at("port"))
                    << text;
    }
}

}  // namespace
}  // namespace quorv::ipc::testing
