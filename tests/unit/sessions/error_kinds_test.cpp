// The session catalogue's refusals carry a kind beside their sentence.
#include <gtest/gtest.h>

#include "sessions/catalog.hpp"
#include "sessions/folders.hpp"
#include "support.hpp"

namespace quorv::sessions::testing {
namespace {

TEST(SessionErrorKinds, FolderRefusalsCarryTheirKinds) {
    const std::vector<Folder> folders = {
        {"a", "A", std::nullopt, std::nullopt}, {"b", "B", "a", std::nullopt},
        {"x", "X", "y", std::nullopt},          {"y", "Y", "x", std::nullopt},
        {"v", "V", std::nullopt, "vault-1"},    {"e", "E", std::nullopt, std::nullopt},
    };
    const FolderIndex index = index_folders_by_id(folders);
    const std::tuple<std::string, std::string, Errc> cases[] = {
        {"a", "b", Errc::invalid_argument},
        {"e", "x", Errc::invalid_argument},
        {"e", "v", Errc::invalid_argument},
        {"e", "zz", Errc::not_found},
    };
    for (const auto& [folder, parent, kind] : cases) {
        const Status s = check_new_parent(index, index.at(folder), parent);
        ASSERT_FALSE(s.ok()) << folder << " under " << parent;
        EXPECT_TRUE(s.error().is(kind)) << s.message();
    }
}

TEST_F(SessionCommands, CatalogueRefusalsCarryTheirKinds) {
    with_manager([&](vault::VaultManager& m) -> boost::asio::awaitable<void> {
        const auto missing = co_await get_session(m, "nope");
        EXPECT_FALSE(missing.ok());
        if (!missing.ok()) {
            EXPECT_EQ(missing.message(), "Session not found: nope");
            EXPECT_TRUE(missing.error().is(Errc::not_found));
        }
        const auto no_folder = co_await update_folder_parent(m, "nope", std::nullopt);
        EXPECT_FALSE(no_folder.ok());
        if (!no_folder.ok()) {
            EXPECT_EQ(no_folder.message(), "Folder not found: nope");
            EXPECT_TRUE(no_folder.error().is(Errc::not_found));
        }
    });
    lock_vault();
    with_manager([&](vault::VaultManager& m) -> boost::asio::awaitable<void> {
        const auto locked = co_await get_session(m, "nope");
        EXPECT_FALSE(locked.ok());
        if (!locked.ok()) {
            EXPECT_EQ(locked.message(), "Vault is locked");
            EXPECT_TRUE(locked.error().is(Errc::locked));
        }
        const auto folder = co_await create_folder(m, "f", std::nullopt, std::nullopt);
        EXPECT_FALSE(folder.ok());
        if (!folder.ok()) {
            EXPECT_EQ(folder.message(), "Vault is locked. Set a master password first.");
            EXPECT_TRUE(folder.error().is(Errc::locked));
        }
    });
}

}  // namespace
}  // namespace quorv::sessions::testing
