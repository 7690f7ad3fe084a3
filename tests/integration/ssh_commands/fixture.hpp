// The SSH commands through the real dispatcher against real sshd: an application state over a
// temporary data directory whose events reach the in-process shell, host-key questions accepted
// as the user would, and the terminal's output events read back.
#pragma once

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "peers/sshd.hpp"
#include "support/skip_unless_ci.hpp"
#include "support/test_app.hpp"

namespace quorv::ipc::testing {

class SshCommands : public ::testing::Test, public quorv::test::TestApp {
  protected:
    SshCommands();
    ~SshCommands() override;
    void SetUp() override {
        if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    }

    quorv::test::Answer call(const std::string& command, const boost::json::object& args = {});
    // A resolved call's value; fails the test when the call was rejected.
    boost::json::value ok(const std::string& command, const boost::json::object& args = {});
    // A rejected call's sentence; fails the test when the call resolved.
    std::string rejected(const std::string& command, const boost::json::object& args = {});
    // ssh_connect from the window `window`, accepting the host-key questions it raises on the way.
    quorv::test::Answer connect(const boost::json::object& args, const std::string& window = "main");

    // OpenSSH's sshd as root, taking passwords but not keyboard-interactive.
    static testpeers::SshdOptions passwords_only();
    // The connect arguments for `sshd` (as its user) with the terminal id `id`.
    static boost::json::object connect_args(const testpeers::Sshd& sshd, const std::string& id,
                                            const std::string& method);
    // The terminal text emitted for `id` so far, the pieces joined.
    std::string output(const std::string& id) const;
    std::vector<std::string> payloads(const std::string& event) const;
    // Waits until the terminal text of `id` holds `needle` (a bound, 60 s unless given: a shell on a
    // loaded machine may take long to answer).
    bool wait_output(const std::string& id, const std::string& needle,
                     std::chrono::milliseconds limit = testpeers::kPeerStartLimit) const;
    // Sends keystrokes.
    void type(const std::string& id, const std::string& text);
};

// A terminal "t" logged in with its password to a password-only sshd before each test.
class PasswordTerminal : public SshCommands {
  protected:
    void SetUp() override;

    std::unique_ptr<testpeers::Sshd> sshd;
};

}  // namespace quorv::ipc::testing
