// What the Ansible run tests share: the application with an unlocked vault and the Ansible switch
// on, a test folder whose bin/ comes first on the toolchain's PATH (then /usr/bin:/bin: this
// machine's PATH starts with a pyenv shim), a project made through the project commands whose
// ansible.cfg pins /usr/bin/python3, pipelining, roles_path = roles and no facts, and the lines of
// runs read back from their events. The remote runs use one sshd for the whole program (run as
// the unprivileged key user, key login), registered as a live connection.
#pragma once

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client_fixture.hpp"
#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "support/run_events.hpp"
#include "support/test_app.hpp"

namespace quorv::ansible_test {

using test::RunEvent;

class AnsibleRuns : public ssh::client::test::ClientPeerTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path bin() const { return app_.home.root() / "bin"; }
    std::filesystem::path folder() const { return app_.home.root() / "projects" / "web"; }
    // The project in folder(), made with the test ansible.cfg and inventory; its id.
    std::string project();
    // Stores `password` as the project's vault password (in the store, as no command sets it).
    void set_vault_password(const std::string& password);
    void write(const std::filesystem::path& file, const std::string& text) const;
    // ansible-vault encrypt of a project file with `password`, as a user would do it.
    void encrypt(const std::string& file, const std::string& password) const;

    test::Answer call(const std::string& command, const boost::json::object& args);
    // ansible_run_command; the run id (empty when rejected).
    std::string run(boost::json::object request);
    // The events of `run_id` once its done line has come (bounded wait); TearDown checks that none
    // came after it once every run has ended.
    std::vector<RunEvent> finished(const std::string& run_id,
                                   std::chrono::milliseconds limit = std::chrono::seconds(240)) const;
    static std::vector<std::string> lines(const std::vector<RunEvent>& events, const std::string& stream) {
        return test::RunEvents::lines(events, stream);
    }
    static std::string joined(const std::vector<std::string>& lines) {
        return test::RunEvents::joined(lines);
    }
    static std::string chunks(const std::vector<RunEvent>& events) { return test::RunEvents::chunks(events); }

    static boost::json::object local() { return {{"type", "local"}}; }
    static boost::json::object over(const std::string& id) {
        return {{"type", "ssh"}, {"connection_id", id}};
    }

    // The program's sshd (started on first use) and a live connection "conn-1" to it.
    testpeers::Sshd& sshd();
    void register_connection(const std::string& id);
    // The remote project folder of the key user.
    std::filesystem::path remote_folder();

    test::TestApp app_;
    test::RunEvents runs_;
    std::string project_id;
    std::vector<std::shared_ptr<void>> receivers_;
};

}  // namespace quorv::ansible_test
