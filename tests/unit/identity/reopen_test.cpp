// The user vaults named in the identity file are reopened and unlocked at every unlock; one that
// cannot be opened is logged and passed over.
#include <gtest/gtest.h>

#include "support.hpp"

namespace quorv::identity {
namespace {

using test::Fixture;
using test::LogCapture;

TEST(ReopenUserVaults, OpensListedVaultsOnceAndPassesOverMissingOnes) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("pw")).ok());
    auto team = f.run(f.manager().create_vault("Team", vault::VaultType{vault::vault_type::Private{}}));
    ASSERT_TRUE(team.ok()) << team.message();
    if (f.manager().user_vaults().empty()) f.manager().add_user_vault({team->id, "Team", "private", {}, {}});
    f.manager().add_user_vault({"no-such-vault", "Gone", "private", {}, {}});
    ASSERT_TRUE(f.run(f.identity().save_identity()).ok());

    f.restart();
    LogCapture::get().clear();
    auto unlocked = f.run(f.identity().unlock_with_password("pw"));
    ASSERT_TRUE(unlocked.ok()) << unlocked.message();
    auto& log = LogCapture::get();
    EXPECT_EQ(log.count("Reopening user vault: Team (" + team->id + ")"), 1u);
    EXPECT_EQ(log.count("User vault Team reopened and unlocked"), 1u);
    EXPECT_EQ(log.count("Failed to reopen user vault Gone: "), 1u);
    EXPECT_TRUE(f.manager().is_vault_unlocked(team->id));

    // Unlocking again opens nothing twice.
    f.identity().lock();
    LogCapture::get().clear();
    ASSERT_TRUE(f.run(f.identity().unlock_with_password("pw")).ok());
    EXPECT_EQ(log.count("Reopening user vault: Team"), 0u);
    EXPECT_TRUE(f.manager().is_vault_unlocked(team->id));
}

}  // namespace
}  // namespace quorv::identity
