// Fixture of the session command tests: a temporary data directory with real vault files, the
// application state whose vault manager is unlocked with a fresh identity and has its internal
// vaults, and the in-process shell that runs the real dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"
#include "vault/manager.hpp"

namespace quorv::sessions::testing {

// A JSON value as compact text, for comparisons.
inline std::string str(const boost::json::value& v) {
    return boost::json::serialize(v);
}

// Unlocks `manager` with fresh random keys and prepares its internal vaults.
boost::asio::awaitable<void> unlock_fresh(vault::VaultManager& manager);
// The same with the given vault key (key-encryption key).
boost::asio::awaitable<void> unlock_fresh(vault::VaultManager& manager, std::array<std::uint8_t, 32> kek);

class SessionCommands : public ::testing::Test {
  public:
    SessionCommands();
    ~SessionCommands() override;

    // Runs `f` on the runtime with the vault manager's lock held.
    void with_manager(const std::function<boost::asio::awaitable<void>(vault::VaultManager&)>& f);
    std::string make_vault(const std::string& name);
    std::string internal_id(std::string_view name);
    // Stores `text` as the record `id` of the given category in a vault, bypassing the commands.
    void put_record(const std::string& vault_id, const std::string& id, const std::string& category,
                    const std::string& text);
    // The decrypted record, or "<error text>".
    std::string read_record(const std::string& vault_id, const std::string& id);
    bool exists(const std::string& vault_id, const std::string& id);
    void lock_vault();
    // Changes who the unlocked user is: another user id and identity secret key (the vault key
    // stays, so the vaults remain readable).
    void become_user(const std::string& user_uuid, const std::array<std::uint8_t, 32>& identity_secret);

    // A resolved call's value; fails the test when the call was rejected.
    boost::json::value ok(const std::string& command, const std::string& args = "{}");
    // A rejected call's sentence; fails the test when the call resolved.
    std::string rejected(const std::string& command, const std::string& args = "{}");

    std::array<std::uint8_t, 32> kek{};
    test::TempHome home;
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<test::TestShell> shell;
};

}  // namespace quorv::sessions::testing
