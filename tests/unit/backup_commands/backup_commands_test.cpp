// The backup commands through the dispatcher against real files and the application's own key
// derivation: export, preview and import, their arguments, locks and failures.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "../vault_commands/support.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace quorv::ipc::testing {
namespace {

using json = boost::json::value;

// The export key derivation (256 MiB, four passes) may take longer than the shell's usual wait
// on a busy machine, so these calls wait for their answer without a time limit.
class BackupCommands : public VaultCommands {
  protected:
    quorv::test::Answer answer(const std::string& command, const std::string& arguments) {
        auto out = shell->invoke(command, arguments);
        EXPECT_TRUE(out.found) << command;
        return out.answer.get();
    }
    json ok(const std::string& command, const std::string& arguments = "{}") {
        auto a = answer(command, arguments);
        EXPECT_TRUE(a.resolved) << command << " " << arguments << " -> " << a.json;
        return boost::json::parse(a.json);
    }
    std::string rejected(const std::string& command, const std::string& arguments = "{}") {
        auto a = answer(command, arguments);
        EXPECT_FALSE(a.resolved) << command << " " << arguments << " -> " << a.json;
        auto value = boost::json::parse(a.json);
        return value.is_string() ? std::string(value.get_string()) : a.json;
    }
    std::string backup_path() const { return (home.root() / "full.qbak").string(); }
    json export_to(const std::string& path, const std::string& password = "export password") {
        return ok("vault_export_backup", args({{"export_password", password}, {"file_path", path}}));
    }
};

TEST_F(BackupCommands, ExportPreviewAndImportIntoAFreshIdentity) {
    EXPECT_EQ(rejected("vault_export_backup",
                       args({{"export_password", "export password"}, {"file_path", backup_path()}})),
              "Vault is locked");
    EXPECT_FALSE(std::filesystem::exists(backup_path()));

    const std::string user = first_run("master one");
    const std::string work = make_vault("Work");
    ok("vault_secret_create",
       args({{"vault_id", work}, {"name", "db"}, {"category", "password"}, {"value", "hunter2"}}));

    // Refusals leave no file: a short password (after the vaults were read), a missing folder.
    EXPECT_EQ(
        rejected("vault_export_backup", args({{"export_password", "1234567"}, {"file_path", backup_path()}})),
        "Encryption error: Export password must be at least 8 characters");
    EXPECT_FALSE(std::filesystem::exists(backup_path()));
    const std::string nowhere = (home.root() / "missing" / "b.qbak").string();
    EXPECT_EQ(rejected("vault_export_backup",
                       args({{"export_password", "export password"}, {"file_path", nowhere}})),
              "Cannot write " + nowhere + ": No such file or directory");

    // An existing file is replaced whole.
    quorv::test::write_file(backup_path(), std::string(100000, 'x'));
    EXPECT_EQ(export_to(backup_path()), json(nullptr));
    const std::string written = quorv::test::read_file(backup_path());
    EXPECT_EQ(written.rfind("QUORVBAK", 0), 0u);
    EXPECT_EQ(written.find("xxxx"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(backup_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const json preview = ok("vault_preview_backup",
                            args({{"file_path", backup_path()}, {"export_password", "export password"}}));
    ASSERT_TRUE(preview.is_object());
    EXPECT_EQ(preview.at("version"), json(1));
    EXPECT_EQ(preview.at("userUuid"), json(user));
    EXPECT_EQ(preview.at("vaultCount"), json(12));  // eleven internal vaults and Work
    EXPECT_EQ(preview.at("secretCount"), json(1));
    EXPECT_EQ(preview.at("hasSyncConfig").is_bool(), true);
    EXPECT_EQ(boost::json::serialize(preview).rfind(R"({"version":1,"exportedAt":)", 0), 0u);

    // A wrong password changes nothing; the master password argument is required but unused.
    const std::string identity_before = quorv::test::read_file(dir() / "vault_identity.json");
    EXPECT_EQ(rejected("vault_import_backup", args({{"file_path", backup_path()},
                                                    {"export_password", "export passworD"},
                                                    {"master_password", "x"}})),
              "Decryption error: Invalid export password");
    EXPECT_EQ(quorv::test::read_file(dir() / "vault_identity.json"), identity_before);
    EXPECT_EQ(ok("vault_is_locked"), json(false));
    // Without the master password the call is refused before the file is read.
    EXPECT_EQ(rejected("vault_import_backup", args({{"file_path", "/nonexistent/quorv.qbak"},
                                                    {"export_password", "export password"}})),
              "invalid args `master_password` for command `vault_import_backup`: command vault_import_backup "
              "missing "
              "required key master_password");
    EXPECT_EQ(rejected("vault_import_backup", args({{"file_path", "/nonexistent/quorv.qbak"},
                                                    {"export_password", "export password"},
                                                    {"master_password", "x"}})),
              "Cannot read /nonexistent/quorv.qbak: No such file or directory");

    // A new identity replaces the first, then the backup brings the first one back.
    ok("vault_reset");
    const std::string second = first_run("master two");
    ASSERT_NE(second, user);
    EXPECT_EQ(ok("vault_import_backup", args({{"file_path", backup_path()},
                                              {"export_password", "export password"},
                                              {"master_password", "anything at all"}})),
              json(user));
    EXPECT_EQ(ok("vault_get_user_uuid"), json(nullptr));
    EXPECT_EQ(ok("vault_get_public_key"), json(nullptr));
    EXPECT_EQ(ok("vault_unlock", args({{"password", "master one"}})), json(true));
    EXPECT_EQ(ok("vault_get_user_uuid"), json(user));
    ok("vault_unlock_vault", args({{"vault_id", work}}));
    const json listed = ok("vault_secret_list", args({{"vault_id", work}}));
    ASSERT_EQ(listed.as_array().size(), 1u);
    const std::string secret_id(listed.as_array()[0].at("id").as_string());
    EXPECT_EQ(ok("vault_secret_read", args({{"vault_id", work}, {"secret_id", secret_id}})), json("hunter2"));
}

TEST_F(BackupCommands, PreviewNeedsNoLockAndReportsFileFaults) {
    first_run("master one");
    export_to(backup_path());
    test::LogCapture& log = test::LogCapture::get();

    log.clear();
    const std::string missing = (home.root() / "none.qbak").string();
    EXPECT_EQ(rejected("vault_preview_backup",
                       args({{"file_path", missing}, {"export_password", "export password"}})),
              "Cannot read " + missing + ": No such file or directory");
    EXPECT_EQ(log.count("Checking a backup"), 0u);
    EXPECT_EQ(log.count("Backup check"), 0u);

    const std::string empty = (home.root() / "empty.qbak").string();
    quorv::test::write_file(empty, "");
    EXPECT_EQ(rejected("vault_preview_backup",
                       args({{"file_path", empty}, {"export_password", "export password"}})),
              "Invalid export file format");
    EXPECT_EQ(log.count("Checking a backup of 0 bytes"), 1u);
    EXPECT_EQ(log.count("Backup check failed"), 1u);

    // While another holder keeps the vault lock, the preview still answers.
    auto guard = state->vault_lock->try_lock();
    ASSERT_TRUE(guard);
    const json preview = ok("vault_preview_backup",
                            args({{"file_path", backup_path()}, {"export_password", "export password"}}));
    EXPECT_TRUE(preview.is_object());
    EXPECT_EQ(log.count("Backup check passed"), 1u);
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("export password"), std::string::npos) << line;
}

}  // namespace
}  // namespace quorv::ipc::testing
