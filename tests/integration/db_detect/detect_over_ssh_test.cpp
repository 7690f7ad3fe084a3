// Detection through a real sshd on this machine: the listing command runs under the login shell,
// the real `ss` lists listeners that the test started as the login user (so their process names are
// visible), a stand-in `docker` on the PATH that sshd sets lists containers, and the probes go
// through "direct-tcpip" channels of the same connection.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client_fixture.hpp"
#include "db/detect/detect.hpp"
#include "db/detect/probes.hpp"
#include "peers/process.hpp"
#include "records/records.hpp"
#include "ssh/client/exec.hpp"

namespace quorv::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testpeers::read_file;

void write_script(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

const DetectedDatabase* on_port(const std::vector<DetectedDatabase>& list, std::uint16_t port) {
    auto it =
        std::find_if(list.begin(), list.end(), [&](const DetectedDatabase& d) { return d.port == port; });
    return it == list.end() ? nullptr : &*it;
}

class DetectOverSsh : public ssh::client::test::ClientPeerTest {
  protected:
    void SetUp() override {
        ClientPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        testpeers::ensure_user(testpeers::kPasswordUser, testpeers::kPassword);
        dir_ = std::make_unique<testpeers::TempDir>("quorv-detect");
        fs::permissions(dir_->path(), fs::perms::all);  // the login user writes the docker call there
        bin_ = dir_->path() / "bin";
        fs::create_directories(bin_);
        fs::permissions(bin_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        // Where the login user can read it.
        fs::copy_file(QUORV_DETECT_LISTENER, bin_ / "listener.py");
        fs::permissions(bin_ / "listener.py", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
    }
    void TearDown() override {
        handle_.reset();
        client_.reset();
        listeners_.clear();
        sshd_.reset();
    }

    // The stand-in docker: records its arguments (one per line) and prints `containers`.
    void fake_docker(const std::string& containers) {
        std::ofstream(dir_->path() / "containers.txt") << containers;
        write_script(bin_ / "docker", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                          (dir_->path() / "docker-args.txt").string() + "\ncat " +
                                          (dir_->path() / "containers.txt").string() + "\n");
    }

    // A listener run as the login user under the process name `name`.
    std::uint16_t listen_as(const std::string& name, const std::string& host, const std::string& greeting) {
        const fs::path named = bin_ / name;
        if (!fs::exists(named)) fs::create_symlink("/usr/bin/python3", named);
        const std::uint16_t port = testpeers::free_port();
        listeners_.push_back(testpeers::Child::start(
            {"setpriv", "--reuid=" + std::string(testpeers::kPasswordUser),
             "--regid=" + std::string(testpeers::kPasswordUser), "--init-groups", named.string(),
             (bin_ / "listener.py").string(), host, std::to_string(port), greeting}));
        return port;
    }

    void login(const std::string& path) {
        auto options = testpeers::SshdOptions::root_with_passwords();
        options.extra_lines = {"SetEnv PATH=" + path};
        sshd_ = testpeers::Sshd::start(options);
        client_ = password_login(*sshd_);
        ASSERT_TRUE(client_);
        handle_ = std::make_shared<ssh::SharedConnection>(client_);
    }

    // Waits (bounded) until the real ss, run as the login user, shows every port.
    void wait_listed(const std::vector<std::uint16_t>& ports) {
        const auto until = std::chrono::steady_clock::now() + testpeers::kPeerStartLimit;
        for (;;) {
            auto out = rt_.block_on(ssh::client::exec_command(handle_, "ss -Hltnp"));
            ASSERT_TRUE(out) << out.message();
            const bool all = std::all_of(ports.begin(), ports.end(), [&](std::uint16_t p) {
                return out->find(":" + std::to_string(p) + " ") != std::string::npos;
            });
            if (all) return;
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "not listening yet:\n" << *out;
            std::this_thread::sleep_for(100ms);
        }
    }

    std::vector<DetectedDatabase> detect() {
        RemoteRun run = ssh_remote_run(handle_);
        PortProbe probe = ssh_port_probe(handle_);
        return rt_.block_on(detect_databases(&run, probe));
    }

    std::unique_ptr<testpeers::TempDir> dir_;
    fs::path bin_;
    std::vector<testpeers::Child> listeners_;
    std::unique_ptr<testpeers::Sshd> sshd_;
    std::shared_ptr<ssh::client::Client> client_;
    std::shared_ptr<ssh::SharedConnection> handle_;
};

TEST_F(DetectOverSsh, ListenersContainersAndProbes) {
    const std::uint16_t published = testpeers::free_port();
    const std::uint16_t maria_published = testpeers::free_port();
    fake_docker("pg-main\tpostgres:16\t0.0.0.0:" + std::to_string(published) +
                "->5432/tcp, :::" + std::to_string(published) + "->5432/tcp\n" +
                "maria-test\tmysql:8\t127.0.0.1:" + std::to_string(maria_published) + "->3306/tcp\n" +
                "web\tnginx\t0.0.0.0:18080->80/tcp\n");
    const std::uint16_t pg = listen_as("postgres", "::", "");
    const std::uint16_t mysqld = listen_as("mysqld", "127.0.0.1",
                                           "R\x01\x02\x03\x0a"
                                           "5.5.5-10.11.6-MariaDB-log");
    const std::uint16_t keydb = listen_as("keydb-server", "0.0.0.0", "");
    const std::uint16_t plain = listen_as("python3.11", "127.0.0.1", "");
    login(bin_.string() + ":/usr/bin:/bin");
    wait_listed({pg, mysqld, keydb, plain});

    const auto list = detect();
    const std::string json = records::to_json(list);
    // The stand-in docker was asked for the format with real tabs.
    EXPECT_EQ(read_file(dir_->path() / "docker-args.txt"),
              "ps\n--format\n{{.Names}}\t{{.Image}}\t{{.Ports}}\n");

    // Containers first, in their order; the IPv6 mapping of the same port is a duplicate.
    ASSERT_GE(list.size(), 5u) << json;
    EXPECT_EQ(list[0], (DetectedDatabase{Engine::postgres, "127.0.0.1", published, "pg-main"})) << json;
    // A label naming maria keeps mysql without a probe (nothing listens there).
    EXPECT_EQ(list[1], (DetectedDatabase{Engine::mysql, "127.0.0.1", maria_published, "maria-test"})) << json;

    const auto* p = on_port(list, pg);
    ASSERT_NE(p, nullptr) << json;
    EXPECT_EQ(*p, (DetectedDatabase{Engine::postgres, "127.0.0.1", pg, "postgres"}));
    // Listed as mysqld, told MariaDB by its greeting through a direct-tcpip channel.
    const auto* m = on_port(list, mysqld);
    ASSERT_NE(m, nullptr) << json;
    EXPECT_EQ(*m, (DetectedDatabase{Engine::mariadb, "127.0.0.1", mysqld, "mysqld"}));
    const auto* k = on_port(list, keydb);
    ASSERT_NE(k, nullptr) << json;
    EXPECT_EQ(*k, (DetectedDatabase{Engine::redis, "127.0.0.1", keydb, "keydb-server"}));
    EXPECT_EQ(on_port(list, plain), nullptr) << json;
    EXPECT_EQ(on_port(list, 18080), nullptr) << json;
    // No entry twice.
    for (std::size_t i = 0; i < list.size(); ++i)
        for (std::size_t j = i + 1; j < list.size(); ++j)
            EXPECT_FALSE(list[i].host == list[j].host && list[i].port == list[j].port) << json;
}

TEST_F(DetectOverSsh, HostWithoutSsOrDocker) {
    const fs::path empty = dir_->path() / "empty";
    fs::create_directories(empty);
    login(empty.string());
    auto out = rt_.block_on(ssh::client::exec_command(handle_, std::string(kDetectListingCommand)));
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(*out, "@@DOCKER\n@@END\n");
    // Only probes remain, each on 127.0.0.1 with label null.
    for (const auto& d : detect()) {
        EXPECT_EQ(d.host, "127.0.0.1");
        EXPECT_EQ(d.label, std::nullopt);
    }
}

}  // namespace
}  // namespace quorv::db
