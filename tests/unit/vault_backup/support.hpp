// Fixture of the backup tests: a source identity with vaults and rows in one data directory, and
// a fresh application state on another, each over its own memory key store.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backup/bundle.hpp"
#include "identity/vault_state.hpp"
#include "platform/platform.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"
#include "vault/db.hpp"

namespace quorv::backup::testing {

inline constexpr crypto::Argon2idParams kCheap{64, 1, 1, 32};
inline constexpr const char* kMasterPassword = "master password 1";
inline constexpr const char* kExportPassword = "export password 1";

// An application state on `dir` with its own memory key store and a cheap master-password key.
struct Device {
    Device(const std::filesystem::path& dir, std::shared_ptr<platform::MemoryKeyStore> store = nullptr);
    std::shared_ptr<platform::MemoryKeyStore> keystore;
    std::unique_ptr<identity::VaultState> state;
};

class BackupTest : public ::testing::Test {
  protected:
    BackupTest();
    ~BackupTest() override;

    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return rt->block_on(std::move(task));
    }
    // Creates the source identity with a private vault "Work" (two records), a shared vault
    // "Team" (one record, two member rows, one without inviter key) and a local "__personal__"
    // vault (one record).
    void fill_source();
    // The sealed backup of the source (cheap key derivation).
    std::vector<std::uint8_t> export_source();
    std::filesystem::path source_dir() const { return home.root() / "source"; }
    std::filesystem::path target_dir() const { return home.root() / "target"; }

    test::TempHome home;
    std::unique_ptr<runtime::Runtime> rt = std::make_unique<runtime::Runtime>(2, 4);
    std::unique_ptr<Device> source;
    std::string user_uuid, work_id, team_id, personal_id;
};

// Every row of `table` (in row order) of the vault file, each value with its storage type.
std::vector<std::vector<vault::DbValue>> table_rows(runtime::Runtime& rt, const std::filesystem::path& db,
                                                    const std::string& table);

}  // namespace quorv::backup::testing
