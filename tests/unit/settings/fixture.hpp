// The application over a temporary data directory and the real dispatcher, with the vault's own
// files reachable: the settings and sharing command tests drive it.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <functional>
#include <optional>
#include <string>

#include "support/test_app.hpp"
#include "vault/manager.hpp"

namespace quorv::settings::testing {

using json = boost::json::value;

class SettingsApp : public ::testing::Test, public quorv::test::TestApp {
  public:
    // A resolved call's value; fails the test when the call was rejected.
    json ok(const std::string& command, const std::string& args = "{}");
    // A rejected call's sentence; fails the test when the call resolved.
    std::string rejected(const std::string& command, const std::string& args = "{}");

    // Creates the identity (the store is then unlocked, its internal vaults made).
    void first_run();
    void lock() { ok("credential_lock"); }
    void unlock();

    // Runs `work` on the store under the vault lock.
    void with_store(const std::function<boost::asio::awaitable<void>(vault::VaultManager&)>& work);
    // The id `__settings__` maps to, if any.
    std::optional<std::string> settings_vault();
    // Runs SQL on the settings vault's file beside the store's own connection (triggers that make
    // the store's statements fail).
    void sql_on_settings_vault(const std::string& sql);
};

// {"key": "<key>"} and {"key": "<key>", "value": "<value>"}.
std::string key_arg(const std::string& key);
std::string key_value(const std::string& key, const std::string& value);

}  // namespace quorv::settings::testing
