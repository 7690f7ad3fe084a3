// Damaged files of a real data folder: a user vault whose database file is damaged stays in
// `vault_list`, marked damaged with a sentence naming the file and what can be done, and its file
// is never written to; restored from a copy, the vault and its items are back. An identity file
// whose user id was changed is refused at the unlock with a sentence naming it, and left as it is.
#include <SQLiteCpp/SQLiteCpp.h>

#include <boost/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support.hpp"

namespace quorv::ipc::testing {
namespace {

namespace fs = std::filesystem;
using boost::json::value;

class DamagedFiles : public VaultCommands {
  protected:
    // A new process on the same data folder and key store (locked, as at a start).
    void restart() {
        shell.reset();
        identity::IdentityOptions options;
        options.kdf = crypto::Argon2idParams{256, 1, 4, 32};
        state = state::AppState::create(home.data_dir(),
                                        platform::Services{keystore, authenticator, platform::system_hello()},
                                        std::move(options));
        shell = quorv::test::TestShell::create(state);
    }
    fs::path vault_file(const std::string& id) const { return dir() / "vaults" / (id + ".db"); }
    std::map<std::string, value> listed_by_name() {
        std::map<std::string, value> out;
        const value listed = ok("vault_list");
        for (const value& v : listed.as_array()) out[std::string(v.at("name").as_string())] = v;
        return out;
    }
};

TEST_F(DamagedFiles, ADamagedVaultIsListedAsDamagedItsFileIsNeverWrittenAndARestoredCopyComesBack) {
    first_run();
    struct Case {
        std::string name;
        // Damages the closed vault file at `path`.
        std::function<void(const fs::path&)> damage;
        std::string detail;  // the sentence's reason begins with it
    };
    const std::vector<Case> cases = {
        {"Overwritten", [](const fs::path& p) { quorv::test::write_file(p, std::string(8192, 'x')); },
         "file is not a database"},
        {"Cut short",
         [](const fs::path& p) {
             std::string bytes = quorv::test::read_file(p);
             quorv::test::write_file(p, bytes.substr(0, 4096));
         },
         "database disk image is malformed"},
        {"Bad header",
         [](const fs::path& p) {
             SQLite::Database db(p.string(), SQLite::OPEN_READWRITE);
             db.exec("UPDATE vault_header SET salt = x'0102'");
         },
         "its header cannot be read: Invalid key length"},
    };
    std::map<std::string, std::string> ids;
    for (const Case& c : cases) {
        ids[c.name] = make_vault(c.name);
        ok("vault_secret_create",
           args({{"vault_id", ids[c.name]}, {"name", "item"}, {"category", "note"}, {"value", "kept"}}));
    }
    const std::string fine = make_vault("Fine");
    shell.reset();
    state.reset();

    std::map<std::string, std::string> originals;
    std::map<std::string, std::string> damaged;
    for (const Case& c : cases) {
        originals[c.name] = quorv::test::read_file(vault_file(ids[c.name]));
        c.damage(vault_file(ids[c.name]));
        damaged[c.name] = quorv::test::read_file(vault_file(ids[c.name]));
    }

    restart();
    EXPECT_EQ(ok("vault_unlock", args({{"password", "correct horse"}})), value(true));
    auto listed = listed_by_name();
    ASSERT_EQ(listed.size(), cases.size() + 1);
    EXPECT_EQ(listed["Fine"].at("offline"), value(false));
    EXPECT_FALSE(listed["Fine"].as_object().contains("damaged"));
    for (const Case& c : cases) {
        const value& entry = listed[c.name];
        EXPECT_EQ(entry.at("id"), value(ids[c.name])) << c.name;
        EXPECT_EQ(entry.at("offline"), value(true)) << c.name;
        ASSERT_TRUE(entry.as_object().contains("damaged")) << c.name << ": " << entry;
        const std::string sentence(entry.at("damaged").as_string());
        const std::string opening =
            "The vault file " + vault_file(ids[c.name]).string() + " is damaged (" + c.detail;
        EXPECT_EQ(sentence.rfind(opening, 0), 0u) << sentence;
        EXPECT_NE(sentence.find("Quorv leaves it as it is and does not write to it: restore the file from a "
                                "backup to get its items back"),
                  std::string::npos)
            << sentence;
        // Its items are asked for by the same sentence, not as a vault that is not there.
        EXPECT_EQ(rejected("vault_secret_list", args({{"vault_id", ids[c.name]}})), sentence) << c.name;
    }

    // Work goes on around them, and writes the identity file, which keeps recording them.
    ok("session_list");
    make_vault("Later");
    ok("vault_sync", args({{"vault_id", fine}}));
    restart();
    EXPECT_EQ(ok("vault_unlock", args({{"password", "correct horse"}})), value(true));
    EXPECT_EQ(listed_by_name().size(), cases.size() + 2);
    for (const Case& c : cases)
        EXPECT_EQ(quorv::test::read_file(vault_file(ids[c.name])), damaged[c.name])
            << c.name << " was written";

    // The copy put back: the vault opens with its item.
    shell.reset();
    state.reset();
    for (const Case& c : cases) quorv::test::write_file(vault_file(ids[c.name]), originals[c.name]);
    restart();
    EXPECT_EQ(ok("vault_unlock", args({{"password", "correct horse"}})), value(true));
    listed = listed_by_name();
    for (const Case& c : cases) {
        EXPECT_EQ(listed[c.name].at("offline"), value(false)) << c.name;
        EXPECT_EQ(listed[c.name].at("secretCount"), value(1)) << c.name;
        EXPECT_FALSE(listed[c.name].as_object().contains("damaged")) << c.name;
    }
}

TEST_F(DamagedFiles, AnIdentityFileWithAnotherUserIdIsRefusedAsDamagedAndLeftAsItIs) {
    const std::string user = first_run();
    ASSERT_FALSE(user.empty());
    make_vault("Work");
    shell.reset();
    state.reset();
    const fs::path file = dir() / "vault_identity.json";
    const std::string original = quorv::test::read_file(file);
    std::string changed = original;
    const std::string other = "00000000-0000-4000-8000-000000000000";
    ASSERT_NE(changed.find(user), std::string::npos);
    changed.replace(changed.find(user), user.size(), other);
    quorv::test::write_file(file, changed);

    restart();
    const std::string refused = rejected("vault_unlock", args({{"password", "correct horse"}}));
    EXPECT_EQ(refused.rfind("The identity file " + file.string() + " is damaged (the user id it holds, " +
                                other + ", is not that of the owner of vault ",
                            0),
              0u)
        << refused;
    EXPECT_NE(refused.find("restore the file from a backup, or import a Quorv backup"), std::string::npos)
        << refused;
    EXPECT_EQ(ok("vault_is_locked"), value(true));
    EXPECT_EQ(rejected("vault_create", args({{"name", "New"}, {"vault_type", "private"}})),
              "Vault is locked");
    EXPECT_EQ(quorv::test::read_file(file), changed);

    // The file put back: the unlock works.
    shell.reset();
    state.reset();
    quorv::test::write_file(file, original);
    restart();
    EXPECT_EQ(ok("vault_unlock", args({{"password", "correct horse"}})), value(true));
    EXPECT_EQ(listed_by_name().count("Work"), 1u);
}

}  // namespace
}  // namespace quorv::ipc::testing
