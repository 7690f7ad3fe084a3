// Shared fixtures of the vault tests: a temporary data directory, a runtime to run the manager's
// coroutines on, a manual clock, an unlocked identity, and the log lines written meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret_bytes.hpp"
#include "crypto/shield.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "vault/manager.hpp"

namespace quorv::vault::testing {

using quorv::test::LogCapture;

crypto::SecretBytes bytes_of(std::string_view text);

// The key material of one identity, kept as plain bytes so that several managers (and a forked
// child) can be unlocked with it.
struct IdentityMaterial {
    std::array<std::uint8_t, 32> kek{};
    std::array<std::uint8_t, 32> secret{};
    std::string user_uuid;
    static IdentityMaterial random();
    void unlock(VaultManager& manager) const;
};

class VaultTest : public ::testing::Test {
  protected:
    VaultTest();
    ~VaultTest() override;

    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return rt.block_on(std::move(task));
    }
    // A new manager on the same data directory, unlocked with the same identity (a restart).
    std::unique_ptr<VaultManager> restart();
    std::filesystem::path vaults_dir() const { return home.data_dir() / "vaults"; }
    std::string make_vault(std::string name = "Work");
    std::string read_text(const std::string& vault_id, const std::string& id);

    test::TempHome home;
    runtime::ManualClock clock;
    runtime::Runtime rt{2, 2};
    IdentityMaterial identity = IdentityMaterial::random();
    std::unique_ptr<VaultManager> manager;
};

}  // namespace quorv::vault::testing
