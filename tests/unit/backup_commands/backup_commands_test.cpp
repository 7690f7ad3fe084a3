// The backup commands through the dispatcher against real files and the application's own key
// derivation: export, preview and import, their arguments, locks and failures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <vector>

#include "../vault_commands/support.hpp"
#include "backup/bundle_file.hpp"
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
    EXPECT_EQ(preview.at("userVaultCount"), json(1));  // Work alone
    EXPECT_EQ(preview.at("userSecretCount"), json(1));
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

    // A new identity replaces the first, then the backup brings the first one back; the identity
    // it replaced is kept aside in its own file.
    ok("vault_reset");
    const std::string second = first_run("master two");
    ASSERT_NE(second, user);
    const std::string second_identity = quorv::test::read_file(dir() / "vault_identity.json");
    EXPECT_EQ(ok("vault_import_backup", args({{"file_path", backup_path()},
                                              {"export_password", "export password"},
                                              {"master_password", "anything at all"}})),
              json(user));
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
        if (entry.path().filename().string().rfind("vault_identity.replaced-", 0) == 0)
            kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].extension(), ".json");
    EXPECT_EQ(quorv::test::read_file(kept[0]), second_identity);
    EXPECT_EQ(std::filesystem::status(kept[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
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
    // Refused from its header: the preview never started.
    EXPECT_EQ(log.count("Checking a backup"), 0u);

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

// Files that are no whole backup, and a backup that opens but cannot be restored: each is refused
// with its own sentence and leaves this device's identity as it was, unlocked.
TEST_F(BackupCommands, ImportRefusalsLeaveTheIdentityInPlaceAndUnlocked) {
    first_run("master one");
    const std::string work = make_vault("Work");
    ok("vault_secret_create",
       args({{"vault_id", work}, {"name", "db"}, {"category", "password"}, {"value", "hunter2"}}));
    export_to(backup_path());
    const std::string whole = quorv::test::read_file(backup_path());
    const std::string identity_before = quorv::test::read_file(dir() / "vault_identity.json");

    // A bundle that opens but names a vault whose rows cannot be written.
    auto bundle = backup::decrypt_backup_bundle(
        {reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()}, "export password");
    ASSERT_TRUE(bundle.ok()) << bundle.message();
    bundle->vaults.back().header.salt = "not base64 at all!";
    auto resealed = backup::encrypt_backup_bundle(*bundle, "export password");
    ASSERT_TRUE(resealed.ok());
    const std::string broken = (home.root() / "broken.qbak").string();
    quorv::test::write_file(broken, std::string(resealed->begin(), resealed->end()));
    const std::string truncated = (home.root() / "truncated.qbak").string();
    quorv::test::write_file(truncated, whole.substr(0, whole.size() / 2));
    const std::string folder = home.root().string();

    struct Case {
        std::string file;
        std::string sentence;  // the whole answer, or its beginning when it ends in "*"
    };
    const Case cases[] = {
        {folder, "Cannot read " + folder + ": Is a directory"},
        {truncated, "Decryption error: Invalid export password"},
        {broken, "Serialization error: *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string answer = rejected(
            "vault_import_backup",
            args({{"file_path", c.file}, {"export_password", "export password"}, {"master_password", "x"}}));
        if (c.sentence.ends_with('*'))
            EXPECT_EQ(answer.rfind(c.sentence.substr(0, c.sentence.size() - 1), 0), 0u) << answer;
        else
            EXPECT_EQ(answer, c.sentence);
        EXPECT_EQ(ok("vault_is_locked"), json(false));
        EXPECT_EQ(quorv::test::read_file(dir() / "vault_identity.json"), identity_before);
        const json listed = ok("vault_secret_list", args({{"vault_id", work}}));
        ASSERT_EQ(listed.as_array().size(), 1u);
        EXPECT_EQ(ok("vault_secret_read",
                     args({{"vault_id", work},
                           {"secret_id", std::string(listed.as_array()[0].at("id").as_string())}})),
                  json("hunter2"));
    }
    EXPECT_EQ(rejected("vault_preview_backup",
                       args({{"file_path", folder}, {"export_password", "export password"}})),
              "Cannot read " + folder + ": Is a directory");
}

// A FIFO or a folder named as the backup is refused before anything is read from it:
// reading a FIFO would hold the call (and a place of the blocking pool) until a writer came.
TEST_F(BackupCommands, PreviewAndImportReadOnlyARegularFile) {
    first_run("master one");
    const std::string fifo = (home.root() / "pipe.qbak").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = home.root().string();
    for (const std::string command : {"vault_preview_backup", "vault_import_backup"}) {
        for (const std::string& path : {fifo, folder}) {
            auto out = shell->invoke(command, args({{"file_path", path},
                                                    {"export_password", "export password"},
                                                    {"master_password", "master one"}}));
            ASSERT_TRUE(out.found);
            const bool answered = out.answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
            if (!answered) {
                // Let the waiting read end so the test can finish.
                const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
            }
            EXPECT_TRUE(answered) << command << " on " << path << " waited for a writer";
            const quorv::test::Answer a = out.answer.get();
            EXPECT_FALSE(a.resolved);
            const std::string why = path == folder ? "Is a directory" : "it is not a regular file";
            EXPECT_EQ(boost::json::parse(a.json), json(fmt::format("Cannot read {}: {}", path, why)))
                << command;
        }
    }
}

}  // namespace
}  // namespace quorv::ipc::testing
