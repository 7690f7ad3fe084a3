// One application instance for the cloud vault tests: an application state over a given data
// directory (so a test can stop it and start another over the same folder), a memory key store, a
// cheap key derivation, the cloud database client trusting the test CA, and the in-process shell
// that runs the real dispatcher. `refresh()` runs one cycle of the real cache refresh wiring.
#pragma once

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "peers/sqld.hpp"
#include "platform/platform.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv::cloudtest {

class Instance {
  public:
    Instance(std::filesystem::path data_dir, const std::filesystem::path& test_ca);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // A call left running: its answer comes through the future.
    std::future<test::Answer> begin(const std::string& command, const boost::json::object& args = {});
    // A resolved call's value; fails the test when the call was rejected.
    boost::json::value ok(const std::string& command, const boost::json::object& args = {});
    // A rejected call's sentence; fails the test when the call resolved.
    std::string rejected(const std::string& command, const boost::json::object& args = {});

    // Creates the identity; its user id.
    std::string first_run(const std::string& password);
    std::string public_key();
    std::string user_uuid();

    // One cycle of the cache refresh, as the running application's task does it.
    void refresh();
    // The payloads of every "vault-synced" sent so far, in order.
    std::vector<std::string> synced() const;

    // Runs `work` on the instance's runtime with the vault store locked.
    void with_store(const std::function<boost::asio::awaitable<void>(vault::VaultManager&)>& work);

    // The runtime the instance's commands run on.
    runtime::Runtime& runtime() { return shell_->runtime(); }

    const std::filesystem::path& data_dir() const { return data_dir_; }
    std::shared_ptr<state::AppState> state;

  private:
    test::Answer call(const std::string& command, const boost::json::object& args);

    std::filesystem::path data_dir_;
    std::shared_ptr<test::TestShell> shell_;
};

// One cloud database (sqld demanding its own JWTs) behind a TLS front signed by a throwaway CA, and
// the data directories of two users.
class CloudVaultTest : public ::testing::Test {
  protected:
    void SetUp() override;
    std::unique_ptr<Instance> start(const test::TempHome& home) const;
    // Rows of `sql` read from the database server itself, past the instances; every column must
    // be text (hex() for blobs).
    std::vector<std::vector<std::string>> server_rows(const std::string& sql);

    std::unique_ptr<testpeers::Sqld> server;
    std::unique_ptr<testpeers::SqldFront> front;
    test::TempHome home_a;
    test::TempHome home_b;
    runtime::Runtime io{1, 1};
};

// The arguments of `session_create` for a session `name` to 127.0.0.1 with the agent.
boost::json::object new_session(const std::string& name);
// The names `session_list` gives, sorted.
std::vector<std::string> session_names(Instance& instance);

// The unified vault's id as the identity file in `data_dir` records it ("" while none is).
std::string recorded_unified_vault(const std::filesystem::path& data_dir);

}  // namespace quorv::cloudtest
