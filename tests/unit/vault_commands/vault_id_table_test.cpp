// Every command that takes a vault id, sent ids that are not one plain file name (NUL, control
// characters, "..", separators, ".db" suffixes, another vault's file name): none of them touches
// a file outside the vault it names, and the commands that open or delete a vault's files answer
// "Vault not found: {}".
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <fstream>
#include <map>
#include <sstream>

#include "support.hpp"
#include "support/temp_home.hpp"
#include "vault/manager.hpp"

namespace quorv::ipc::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Every file and folder under `root` with its content (folders: empty).
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Keyed by path relative to the root and sorted by the map, so two snapshots can be compared
    // whatever order the directory is walked in.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            // The trailing slash keeps folders apart from files and makes an empty folder visible.
            // A file replaced by a folder of the same name shows up as one removal and one
            // addition.
            out[name + "/"] = "";
            continue;
        }
        // Binary mode keeps the bytes as they are; text mode would translate line ends on some
        // platforms.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        out[name] = text.str();
    }
    return out;
}

// The names of the entries that differ between two snapshots.
std::string changed(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
    // The first pass finds removed and changed entries, the second the added ones. Equal snapshots
    // give an empty string, which is what the test expects after each call.
    std::string out;
    for (const auto& [name, content] : before) {
        auto it = after.find(name);
        if (it == after.end())
            out += " removed " + name;
        else if (it->second != content)
            out += " changed " + name;
    }
    for (const auto& [name, content] : after)
        if (!before.count(name)) out += " added " + name;
    return out;
}

struct Command {
    const char* name;
    // The argument that receives the id under test. It is a column of its own because
    // vault_accept_shared_item takes two vault ids and has one row for each.
    const char* id_key;
    // The command's other arguments, filled in so that a call is not turned down merely because
    // one of them is absent.
    std::vector<std::pair<std::string, std::string>> extra;
};

// The test below covers just the commands listed here, so a new command that takes a vault id
// needs its own row, or one row per id if it takes several.
const Command kCommands[] = {
    {"vault_open", "vault_id", {}},
    {"vault_close", "vault_id", {}},
    {"vault_delete", "vault_id", {}},
    {"vault_unlock_vault", "vault_id", {}},
    {"vault_lock_vault", "vault_id", {}},
    {"vault_sync", "vault_id", {}},
    {"vault_secret_create", "vault_id", {{"name", "n"}, {"category", "note"}, {"value", "v"}}},
    {"vault_secret_read", "vault_id", {{"secret_id", "s"}}},
    {"vault_secret_update", "vault_id", {{"secret_id", "s"}, {"value", "v"}}},
    {"vault_secret_delete", "vault_id", {{"secret_id", "s"}}},
    {"vault_secret_list", "vault_id", {}},
    {"vault_invite_member",
     "vault_id",
     {{"invitee_uuid", "5b0c7d54-0000-4000-8000-00000000e2e1"},
      {"invitee_public_key", "BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwc="},
      {"role", "read"}}},
    {"vault_remove_member", "vault_id", {{"user_uuid", "5b0c7d54-0000-4000-8000-00000000e2e1"}}},
    {"vault_list_members", "vault_id", {}},
    {"vault_share_item",
     "vault_id",
     {{"secret_id", "s"},
      {"recipient_uuid", "5b0c7d54-0000-4000-8000-00000000e2e1"},
      {"recipient_public_key", "BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwc="}}},
    {"vault_list_shared_items", "vault_id", {}},
    {"vault_revoke_shared_item", "vault_id", {{"share_id", "x"}}},
    {"vault_accept_shared_item", "source_vault_id", {{"share_id", "x"}, {"target_vault_id", "t"}}},
    {"vault_accept_shared_item", "target_vault_id", {{"share_id", "x"}, {"source_vault_id", "t"}}},
};

// Sends each id to each command, 21 ids times 19 rows or 399 calls, and compares the data
// directory before and after each one.
TEST_F(VaultCommands, NoVaultIdReachesAFileOutsideTheVaultItNames) {
    first_run();
    const std::string work = make_vault("Work");
    const std::string folders = internal_id("__folders__");
    const std::string sessions = internal_id("__sessions__");
    ASSERT_FALSE(folders.empty());
    ASSERT_FALSE(sessions.empty());
    // The s suffix builds a std::string of the literal's full length, so an embedded NUL stays in.
    // As a plain C string "\0" would shrink to the empty id. An id such as work + ".db\0" matters
    // because a C file function stops at the NUL and would see the name of a real file.
    const std::string ids[] = {"\0"s,
                               "\0\0"s,
                               folders + ".db\0"s,
                               sessions + ".db\0"s,
                               work + ".db\0"s,
                               work + "\0.cache"s,
                               "\0/../vault_identity.json"s,
                               ".."s,
                               "."s,
                               "../"s + folders,
                               "vaults/"s + folders,
                               "..\\"s + folders,
                               "C:"s + folders,
                               folders + ".db"s,
                               work + ".db"s,
                               ""s,
                               "\n"s,
                               work + "\n"s,
                               "\x1b[31m"s,
                               "a\x7f"s,
                               "\t"s + work};
    for (const std::string& id : ids) {
        for (const Command& command : kCommands) {
            boost::json::object arguments;
            arguments[command.id_key] = id;
            for (const auto& [key, value] : command.extra) arguments[key] = value;
            // Taken afresh for each call, so a change is reported against the command that made it
            // and not again for those that follow.
            const auto before = snapshot(dir());
            const auto answer = shell->call(command.name, boost::json::serialize(arguments));
            const auto after = snapshot(dir());
            // The id is printed as JSON so that a NUL or a line break shows as an escape in the
            // failure text.
            EXPECT_EQ(changed(before, after), "")
                << command.name << " with " << boost::json::serialize(boost::json::value(id)) << " -> "
                << answer.json;
            // Deleting a plain id that names no vault succeeds, as before; an id that is no plain
            // file name is never a vault.
            const std::string_view name = command.name;
            // The other commands may resolve or refuse in their own words; for them the unchanged
            // directory is the whole check. As name is a string_view, == compares the text, where
            // two char pointers would compare addresses.
            if (name == "vault_open" || (name == "vault_delete" && !vault::is_valid_vault_id(id))) {
                EXPECT_FALSE(answer.resolved) << command.name << " " << answer.json;
                // Both sides are serialised JSON, so an id with a NUL inside must come back whole
                // and not cut off at the NUL.
                EXPECT_EQ(answer.json, boost::json::serialize(boost::json::value("Vault not found: " + id)))
                    << command.name;
            }
        }
        // The named vaults are all still there and open.
        for (const std::string& vault : {work, folders, sessions})
            ASSERT_TRUE(fs::exists(dir() / "vaults" / (vault + ".db"))) << vault;
    }
    // A plain id of an existing vault still works as before.
    EXPECT_EQ(ok("vault_close", args({{"vault_id", work}})), boost::json::value(nullptr));
    EXPECT_EQ(ok("vault_open", args({{"vault_id", work}})).at("name"), boost::json::value("Work"));
}

TEST_F(VaultCommands, AnOfferExpiryThatDoesNotFitIsRefused) {
    first_run();
    const std::string work = make_vault("Work");
    const std::string secret =
        std::string(ok("vault_secret_create",
                       args({{"vault_id", work}, {"name", "n"}, {"category", "note"}, {"value", "v"}}))
                        .as_string());
    // Built as an object because args writes each value as a string and the expiry has to be a
    // number. 2^62 still fits a signed 64-bit integer, whose maximum is 2^63 - 1, but even
    // doubling it does not, so converting these hours to a smaller unit would overflow.
    boost::json::object arguments{{"vault_id", work},
                                  {"secret_id", secret},
                                  {"recipient_uuid", "5b0c7d54-0000-4000-8000-00000000e2e1"},
                                  {"recipient_public_key", "BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwc="},
                                  {"expires_in_hours", std::uint64_t{1} << 62}};
    EXPECT_EQ(rejected("vault_share_item", boost::json::serialize(arguments)),
              "Expiry of 4611686018427387904 hours is too far in the future");
    // Replaces that one member. The same item and recipient are now accepted, so the size of the
    // expiry alone caused the refusal above.
    arguments["expires_in_hours"] = 48;
    const auto offer = ok("vault_share_item", boost::json::serialize(arguments));
    ASSERT_TRUE(offer.at("expiresAt").is_int64());
}

}  // namespace
}  // namespace quorv::ipc::testing
