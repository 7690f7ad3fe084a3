// The file browser's and the transfers' commands through the real dispatcher: an application
// whose connection map holds the peer test's connection as "conn-1", registered as the terminal
// registers it.
#pragma once

#include <boost/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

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

    // How a command on "conn-1" ended, as the user hears of it: a rejection's sentence,
    // "question <name>" for the taken-name question, a transfer's error sentence once it ended, or
    // "ok" (for a transfer: once it completed).
    std::string outcome(const std::string& command, boost::json::object args) {
        args["connectionId"] = "conn-1";
        auto answer = call(command, std::move(args));
        boost::json::value said = boost::json::parse(answer.json);
        if (!answer.resolved) {
            if (said.is_string()) return std::string(said.as_string());
            if (said.is_object() && said.as_object().contains("code"))
                return "question " + std::string(said.at("name").as_string());
            return boost::json::serialize(said);
        }
        if (command != "sftp_upload" && command != "sftp_download") return "ok";
        const std::string id(said.as_string());
        for (int i = 0; i < 6000; ++i) {
            for (const auto& e : app_->shell->events()) {
                if (e.name == "transfer-error-" + id)
                    return std::string(boost::json::parse(e.payload).as_string());
                if (e.name == "transfer-complete-" + id) return "ok";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "no end";
    }

    std::unique_ptr<quorv::test::TestApp> app_;
};

}  // namespace quorv::sftp::test
