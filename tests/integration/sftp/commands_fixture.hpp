// The file browser's and the transfers' commands through the real dispatcher: an application
// whose connection map holds the peer test's connection as "conn-1", registered as the terminal
// registers it.
#pragma once

#include <boost/json.hpp>

#include <memory>
#include <string>

#include "sftp_fixture.hpp"
#include "support/test_app.hpp"

namespace quorv::sftp::test {

class RegisteredConnectionTest : public SftpPeerTest {
  protected:
    void SetUp() override {
        SftpPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        app_ = std::make_unique<quorv::test::TestApp>();
        register_connection();
    }
    // Registers the test's connection (after a restart of the peer: the new one) as "conn-1".
    void register_connection() {
        auto connections = app_->state->ssh_connections;
        auto handle = handle_;
        app_->shell->runtime().block_on([connections, handle]() -> boost::asio::awaitable<void> {
            auto map = co_await connections->lock();
            ssh::control::SshConnectionEntry entry;
            entry.info.id = "conn-1";
            entry.connection = handle;
            (*map)["conn-1"] = std::move(entry);
        }());
    }
    void TearDown() override {
        app_.reset();
        SftpPeerTest::TearDown();
    }

    quorv::test::Answer call(const std::string& command, boost::json::object args) {
        return app_->shell->call(command, boost::json::serialize(args));
    }

    std::unique_ptr<quorv::test::TestApp> app_;
};

}  // namespace quorv::sftp::test
