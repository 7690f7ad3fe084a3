// The four snippet commands over a real unlocked vault: what is stored and answered, the locked
// vault, an unknown id, and records of other categories beside the snippets.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "support.hpp"

namespace quorv::ipc {
namespace {

namespace json = boost::json;
using sessions::testing::SessionCommands;
using sessions::testing::str;

class SnippetCommands : public SessionCommands {
  public:
    std::string snippets_vault() { return internal_id("__snippets__"); }
    // Sorted, so that tests do not depend on the order in which the vault lists its records. Equal
    // names are kept: two snippets called "disk" give two entries.
    std::vector<std::string> listed_names() {
        std::vector<std::string> names;
        const json::value listed = ok("snippet_list");
        for (const json::value& s : listed.as_array()) names.emplace_back(s.at("name").as_string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SnippetCommands, CreateListUpdateDelete) {
    // In the raw string \n is a JSON escape, so the command has two lines. The repeated tag must
    // come back twice: tags are neither merged nor sorted.
    const json::value made =
        ok("snippet_create", R"({"name":"disk","command":"df -h\nfree -m","tags":["ops","ops"]})");
    const std::string id(made.at("id").as_string());
    // The id has the text form of a version 4 UUID: 36 characters, with the version digit at index
    // 14, after 8 digits, a hyphen, 4 digits and a hyphen.
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(str(made),
              R"({"id":")" + id + R"(","name":"disk","command":"df -h\nfree -m","tags":["ops","ops"]})");
    // Stored as the same JSON, no "description" when absent.
    EXPECT_EQ(read_record(snippets_vault(), id), str(made));
    EXPECT_EQ(str(ok("snippet_list")), "[" + str(made) + "]");

    // A null description counts as an absent one, and an empty command is accepted. The name is
    // already taken, which is allowed because the id alone tells snippets apart.
    const json::value second =
        ok("snippet_create", R"({"name":"disk","command":"","description":null,"tags":[]})");
    EXPECT_NE(second.at("id"), made.at("id"));
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"disk", "disk"}));

    // An update replaces the whole record instead of merging into it: the tags left out here
    // become [] and the two "ops" are gone. An empty description is kept as "", unlike a null one,
    // and the unknown "extra" is dropped.
    const std::string renamed =
        R"({"snippet":{"id":")" + id + R"(","name":"space","command":"du","description":"","extra":1}})";
    const json::value updated = ok("snippet_update", renamed);
    EXPECT_EQ(str(updated),
              R"({"id":")" + id + R"(","name":"space","command":"du","description":"","tags":[]})");
    EXPECT_EQ(read_record(snippets_vault(), id), str(updated));
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"disk", "space"}));

    EXPECT_TRUE(ok("snippet_delete", R"({"snippetId":")" + id + R"("})").is_null());
    EXPECT_FALSE(exists(snippets_vault(), id));
    // Deleting an id that does not exist succeeds with null, whereas updating one is refused.
    EXPECT_TRUE(ok("snippet_delete", R"({"snippetId":"no-such-id"})").is_null());
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"disk"}));
}

TEST_F(SnippetCommands, UnknownIdOnUpdate) {
    EXPECT_EQ(rejected("snippet_update", R"({"snippet":{"id":"nope","name":"n","command":"c"}})"),
              "Secret not found: nope");
    // The refused update must not have created the record under the given id.
    EXPECT_TRUE(listed_names().empty());
}

TEST_F(SnippetCommands, OtherRecordsAreNoSnippets) {
    const std::string vault = snippets_vault();
    ok("snippet_create", R"({"name":"kept","command":"ls","tags":[]})");
    // This record and the next have content that would pass for a snippet, so only their category
    // keeps them out of the list.
    put_record(vault, "note-1", "note", R"({"id":"n","name":"note","command":"x"})");
    put_record(vault, "other-1", "custom:other", R"({"id":"o","name":"other","command":"x"})");
    // The three bad records have the right category but cannot be read as snippets: no id, a
    // number as name, bytes that are not UTF-8. The list passes over them and still answers with
    // the good one.
    put_record(vault, "bad-1", "custom:snippet", R"({"name":"no id","command":"x"})");
    put_record(vault, "bad-2", "custom:snippet", R"({"id":"b","name":5,"command":"x"})");
    put_record(vault, "bad-3", "custom:snippet", "\xFF\xFE");
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"kept"}));
}

TEST_F(SnippetCommands, LockedVault) {
    // Stored before locking, so that the empty list below comes from the lock and not from an
    // empty vault.
    ok("snippet_create", R"({"name":"kept","command":"ls","tags":[]})");
    lock_vault();
    // Listing a locked vault answers an empty array, while the three commands that write are
    // rejected.
    EXPECT_EQ(str(ok("snippet_list")), "[]");
    EXPECT_EQ(rejected("snippet_create", R"({"name":"n","command":"c","tags":[]})"), "Vault is locked");
    EXPECT_EQ(rejected("snippet_update", R"({"snippet":{"id":"x","name":"n","command":"c"}})"),
              "Vault is locked");
    EXPECT_EQ(rejected("snippet_delete", R"({"snippetId":"x"})"), "Vault is locked");
}

TEST_F(SnippetCommands, ArgumentsAreCheckedFirst) {
    // Creating requires the tags, although an update may leave them out. A missing key and an
    // explicit null are told apart in the message.
    EXPECT_EQ(
        rejected("snippet_create", R"({"name":"n","command":"c"})"),
        "invalid args `tags` for command `snippet_create`: command snippet_create missing required key tags");
    EXPECT_EQ(rejected("snippet_create", R"({"name":"n","command":"c","tags":null})"),
              "invalid args `tags` for command `snippet_create`: invalid type: null, expected a sequence");
    EXPECT_TRUE(listed_names().empty());
}

}  // namespace
}  // namespace quorv::ipc
