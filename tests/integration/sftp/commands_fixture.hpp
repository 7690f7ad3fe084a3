// The file browser's and the transfers' commands through the real dispatcher: an application
// whose connection map holds the peer test's connection as "conn-1", registered as the terminal
// registers it.
#pragma once

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
        // The disconnect answers once the connection's transfers have ended (their tasks return
        // their last events first), so nothing of a test's transfer outlives the runtime.
        if (app_) (void)call("ssh_disconnect", {{"connectionId", "conn-1"}});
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

// The names in `folder`, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The whole of the local file at `path` (empty when it cannot be read).
inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quorv::sftp::test
