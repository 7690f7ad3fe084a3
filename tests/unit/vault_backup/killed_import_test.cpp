// An import whose process is killed at any step leaves the identity that was there usable: its
// file is replaced only at the very end, and every vault file is either the old or the new one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backup/import.hpp"
#include "identity/identity_file.hpp"
#include "support.hpp"

namespace quorv::backup::testing {
namespace {

// Runs the import in a child process that kills itself with SIGKILL at `stop`.
[[noreturn]] void import_until_killed(const std::filesystem::path& dir, const std::vector<std::uint8_t>& file,
                                      ImportStep stop) {
    runtime::Runtime rt(2, 2);
    Device target(dir);
    auto unlocked = rt.block_on(target.state->identity.unlock_with_password("old master password"));
    if (!unlocked.ok()) _exit(3);
    ImportOptions options{kCheap, [stop](ImportStep at) {
                              if (at == stop) ::raise(SIGKILL);
                          }};
    (void)rt.block_on(import_full_backup(*target.state, file, kExportPassword, options));
    _exit(4);  // the step never came
}

TEST_F(BackupTest, AnImportKilledMidwayLeavesTheOldIdentityUsable) {
    fill_source();
    const std::vector<std::uint8_t> file = export_source();
    source.reset();

    for (ImportStep stop : {ImportStep::manager_cleared, ImportStep::vaults_built, ImportStep::key_stored,
                            ImportStep::vault_replaced}) {
        std::filesystem::remove_all(target_dir());
        std::string old_user, old_vault;
        {
            Device old_device(target_dir());
            auto created = run(old_device.state->identity.create_identity("old master password"));
            ASSERT_TRUE(created.ok());
            old_user = *created;
            auto vault = run(old_device.state->manager.create_vault(
                "Old", vault::VaultType{vault::vault_type::Private{}}));
            ASSERT_TRUE(vault.ok());
            old_vault = vault->id;
            ASSERT_TRUE(run(old_device.state->manager.put_secret(
                                old_vault, "o1", "o", vault::SecretCategory::Kind::note,
                                crypto::SecretBytes::copy_of(std::string_view("old"))))
                            .ok());
        }
        rt.reset();  // no runtime thread is left when the child is forked

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) import_until_killed(target_dir(), file, stop);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status))
            << "step " << static_cast<int>(stop) << " exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGKILL);

        rt = std::make_unique<runtime::Runtime>(2, 4);
        EXPECT_EQ(identity::read_identity_file(target_dir())->user_uuid, old_user);
        Device restart(target_dir());
        auto unlocked = run(restart.state->identity.unlock_with_password("old master password"));
        ASSERT_TRUE(unlocked.ok()) << unlocked.message();
        EXPECT_TRUE(*unlocked);
        EXPECT_EQ(restart.state->manager.user_uuid(), old_user);
        auto value = run([&]() -> boost::asio::awaitable<std::string> {
            vault::VaultManager& m = restart.state->manager;
            if (!m.is_open(old_vault) && !(co_await m.open_vault_databases(old_vault)).ok())
                co_return "not opened";
            if (!(co_await m.unwrap_master_dek(old_vault)).ok()) co_return "not unlocked";
            auto v = co_await m.read_secret(old_vault, "o1");
            co_return v.ok() ? std::string(v->view()) : v.message();
        }());
        EXPECT_EQ(value, "old") << "step " << static_cast<int>(stop);
    }
}

}  // namespace
}  // namespace quorv::backup::testing
