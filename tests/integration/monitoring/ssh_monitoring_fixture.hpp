// Monitoring over a terminal's SSH connection to OpenSSH's sshd on 127.0.0.1, started by the
// test as the unprivileged key user: the connection logged in with a key and registered as a
// terminal registers it (with the terminal's side that ends it on ssh_disconnect), and a stand-in
// `w` first on the sessions' PATH that prints two sessions, one of them twice (this machine has no
// utmp file).
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client_fixture.hpp"
#include "monitoring_fixture.hpp"
#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "ssh/control/connections.hpp"

namespace quorv::monitoring::test {

class SshMonitoring : public ssh::client::test::ClientPeerTest {
  protected:
    void SetUp() override {
        ClientPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ::chmod(bin_.path().c_str(), 0755);
        write_tool("w",
                   "echo 'zoe      pts/1    192.0.2.20       10:00    1.00s  0.01s bash'\n"
                   "echo 'adam     pts/0    -                09:00    3:00m  0.02s -bash'\n"
                   "echo 'zoe      pts/1    192.0.2.20       10:00    1.00s  0.01s bash'\n");
        path_ = bin_.path().string() + ":/usr/bin:/bin";
        auto options = testpeers::SshdOptions::unprivileged_keys_only();
        options.extra_lines.push_back("SetEnv PATH=" + path_);
        prepare_host(options);
        sshd_ = testpeers::Sshd::start(options);
        key_ = testpeers::make_key(keys_.path(), "monitor");
        sshd_->authorize(key_);
        register_connection("conn-1");
    }
    void TearDown() override {
        app_.stop_all({});
        kept_.clear();
        sshd_.reset();
    }

    // A script named `name` first on the sessions' PATH, with `body` after its "#!/bin/sh" line.
    void write_tool(const std::string& name, const std::string& body) {
        const auto path = bin_.path() / name;
        std::ofstream out(path);
        out << "#!/bin/sh\n" << body;
        out.close();
        ::chmod(path.c_str(), 0755);
    }
    // What a host of a derived test adds before sshd starts.
    virtual void prepare_host(testpeers::SshdOptions& /*options*/) {}

    // Logs in with the key and registers the connection under `id`, as a terminal does.
    std::shared_ptr<ssh::SharedConnection> register_connection(const std::string& id) {
        auto client = connect(*sshd_);
        EXPECT_TRUE(client) << client.message();
        if (!client) return nullptr;
        auto logged_in =
            login(**client,
                  ssh::client::SshLogin{ssh::client::KeyFromFile{key_.private_key.string()}, {}, {}, false});
        EXPECT_TRUE(logged_in) << logged_in.message();
        auto handle = std::make_shared<ssh::SharedConnection>(*client);
        auto [commands, incoming] = ssh::control::make_command_queue();
        // The terminal's side of the connection: it ends the connection when told to close.
        app_.app->shell->runtime().spawn(
            [](ssh::control::SshCommandReceiver in,
               std::weak_ptr<ssh::SharedConnection> weak) -> boost::asio::awaitable<void> {
                for (;;) {
                    std::optional<ssh::control::SshCommand> command = co_await in.receive();
                    if (!command || std::holds_alternative<ssh::control::SshCommand::Close>(command->value))
                        break;
                }
                if (auto live = weak.lock()) live->connection->disconnect();
            }(std::move(incoming), handle));
        auto connections = app_.app->state->ssh_connections;
        auto sender = std::make_shared<ssh::control::SshCommandSender>(std::move(commands));
        app_.app->shell->runtime().block_on(
            [connections, handle, id, sender]() -> boost::asio::awaitable<void> {
                auto map = co_await connections->lock();
                ssh::control::SshConnectionEntry entry;
                entry.info.id = id;
                entry.connection = handle;
                entry.commands = std::move(*sender);
                (*map)[id] = std::move(entry);
            }());
        return handle;
    }
    // Takes the id out of the registry without ending its connection (the entry is kept here).
    void unregister(const std::string& id) {
        auto connections = app_.app->state->ssh_connections;
        auto kept = std::make_shared<ssh::control::SshConnectionEntry>();
        app_.app->shell->runtime().block_on([connections, id, kept]() -> boost::asio::awaitable<void> {
            auto map = co_await connections->lock();
            *kept = std::move(map->at(id));
            map->erase(id);
        }());
        kept_.push_back(std::move(kept));
    }

    MonitoringApp app_;
    std::vector<std::shared_ptr<ssh::control::SshConnectionEntry>> kept_;
    testpeers::TempDir bin_{"quorv-monitor-bin"};
    testpeers::TempDir keys_;
    testpeers::KeyPair key_;
    std::string path_;
    std::unique_ptr<testpeers::Sshd> sshd_;
};

}  // namespace quorv::monitoring::test
