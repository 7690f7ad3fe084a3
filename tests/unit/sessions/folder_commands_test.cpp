// The folder commands through the real dispatcher, against real vault files.
#include <boost/json/serialize.hpp>

#include "sessions/folders.hpp"
#include "support.hpp"

namespace quorv::sessions::testing {
namespace {

namespace json = boost::json;

std::string create(SessionCommands& t, const std::string& name, const std::string& extra = "") {
    const json::value folder = t.ok("session_create_folder", R"({"name":")" + name + "\"" + extra + "}");
    return std::string(folder.at("id").as_string());
}

TEST_F(SessionCommands, FoldersAreCreatedReparentedWithoutCyclesAndDeleted) {
    const std::string local = internal_id("__folders__");
    const std::string top = create(*this, "top");
    EXPECT_EQ(read_record(local, top), R"({"id":")" + top + R"(","name":"top","parent_id":null})");
    const std::string mid = create(*this, "mid", R"(,"parentId":")" + top + "\"");
    const std::string leaf = create(*this, "leaf", R"(,"parentId":")" + mid + "\"");
    const std::string other = create(*this, "other");

    const auto move = [&](const std::string& folder, const std::string& parent) {
        return rejected("session_update_folder_parent",
                        R"({"folderId":")" + folder + R"(","parentId":")" + parent + R"("})");
    };
    const std::string into_itself = "A folder cannot be moved into itself or its descendant";
    EXPECT_EQ(move(top, top), into_itself);
    EXPECT_EQ(move(top, mid), into_itself);
    EXPECT_EQ(move(top, leaf), into_itself);
    EXPECT_EQ(move(top, "missing"), "Parent folder not found: missing");
    EXPECT_EQ(move(top, ""), "Parent folder not found: ");
    EXPECT_EQ(rejected("session_update_folder_parent", R"({"folderId":"missing"})"),
              "Folder not found: missing");
    EXPECT_EQ(rejected("session_create_folder", R"({"name":"x","parentId":"missing"})"),
              "Parent folder not found: missing");
    // A refused move writes nothing.
    EXPECT_EQ(read_record(local, top), R"({"id":")" + top + R"(","name":"top","parent_id":null})");

    // Two stored folders naming each other: moving under them is refused as a cycle.
    put_record(local, "p", "folder", R"({"id":"p","name":"P","parent_id":"q"})");
    put_record(local, "q", "folder", R"({"id":"q","name":"Q","parent_id":"p"})");
    EXPECT_EQ(move(other, "p"), "Folder hierarchy contains a cycle");

    // Moving a leaf up and the subtree under another folder works and is stored.
    const json::value moved =
        ok("session_update_folder_parent", R"({"folderId":")" + mid + R"(","parentId":")" + other + R"("})");
    EXPECT_EQ(str(moved), R"({"id":")" + mid + R"(","name":"mid","parent_id":")" + other + R"("})");
    EXPECT_EQ(read_record(local, mid), str(moved));
    EXPECT_EQ(ok("session_update_folder_parent", R"({"folderId":")" + mid + R"(","parentId":null})")
                  .at("parent_id"),
              nullptr);

    // Deleting a folder leaves its children naming it.
    EXPECT_EQ(str(ok("session_delete_folder", R"({"folderId":")" + mid + R"("})")), "null");
    EXPECT_FALSE(exists(local, mid));
    bool leaf_listed = false;
    const json::value listed = ok("session_list_folders");
    for (const auto& f : listed.as_array()) {
        EXPECT_NE(f.at("id"), json::value(mid));
        if (f.at("id") == json::value(leaf)) {
            leaf_listed = true;
            EXPECT_EQ(f.at("parent_id"), json::value(mid));
        }
    }
    EXPECT_TRUE(leaf_listed);
    EXPECT_EQ(str(ok("session_delete_folder", R"({"folderId":"never"})")), "null");
}

TEST_F(SessionCommands, FoldersStayInTheirVaultAndMoveOutOfThisDevice) {
    const std::string local = internal_id("__folders__");
    const std::string team = make_vault("Team");
    const std::string local_folder = create(*this, "here");
    const std::string team_folder = create(*this, "there", R"(,"vaultId":")" + team + "\"");
    EXPECT_TRUE(exists(team, team_folder));
    EXPECT_EQ(
        read_record(team, team_folder),
        R"({"id":")" + team_folder + R"(","name":"there","parent_id":null,"vault_id":")" + team + R"("})");

    const std::string nested = "Folders in different vaults cannot be nested";
    EXPECT_EQ(rejected("session_create_folder", R"({"name":"x","parentId":")" + team_folder + R"("})"),
              nested);
    EXPECT_EQ(rejected("session_create_folder",
                       R"({"name":"x","parentId":")" + local_folder + R"(","vaultId":")" + team + R"("})"),
              nested);
    EXPECT_EQ(rejected("session_update_folder_parent",
                       R"({"folderId":")" + local_folder + R"(","parentId":")" + team_folder + R"("})"),
              nested);
    // An internal vault's id is not a user vault: the folder goes to this device's folders.
    const json::value internal_choice =
        ok("session_create_folder", R"({"name":"y","vaultId":")" + internal_id("__sessions__") + R"("})");
    EXPECT_FALSE(internal_choice.as_object().contains("vault_id"));
    EXPECT_TRUE(exists(local, std::string(internal_choice.at("id").as_string())));

    // A local record naming the user vault moves there at the next listing and is listed once.
    put_record(local, "mig", "folder",
               R"({"id":"mig","name":"M","parent_id":null,"vault_id":")" + team + R"("})");
    // The same id held by the user vault and this device is listed once, from the user vault.
    put_record(local, team_folder, "folder",
               R"({"id":")" + team_folder + R"(","name":"stale","parent_id":null})");
    int mig = 0;
    int team_copies = 0;
    const json::value listed = ok("session_list_folders");
    for (const auto& f : listed.as_array()) {
        if (f.at("id") == "mig") {
            ++mig;
            EXPECT_EQ(f.at("vault_id"), json::value(team));
        }
        if (f.at("id") == json::value(team_folder)) {
            ++team_copies;
            EXPECT_EQ(f.at("name"), "there");
        }
    }
    EXPECT_EQ(mig, 1);
    EXPECT_EQ(team_copies, 1);
    EXPECT_FALSE(exists(local, "mig"));
    EXPECT_TRUE(exists(team, "mig"));

    // Deleting removes the copy in the user vault and the one on this device.
    EXPECT_EQ(str(ok("session_delete_folder", R"({"folderId":")" + team_folder + R"("})")), "null");
    EXPECT_FALSE(exists(team, team_folder));
    EXPECT_FALSE(exists(local, team_folder));
}

TEST(FolderTree, ParentTestsFollowTheTree) {
    const std::vector<Folder> folders = {
        {"a", "A", std::nullopt, std::nullopt}, {"b", "B", "a", std::nullopt},
        {"c", "C", "b", std::nullopt},          {"d", "D", "gone", std::nullopt},
        {"x", "X", "y", std::nullopt},          {"y", "Y", "x", std::nullopt},
        {"v", "V", std::nullopt, "vault-1"},    {"e", "E", std::nullopt, std::nullopt},
    };
    const FolderIndex index = index_folders_by_id(folders);
    struct Case {
        std::string folder;
        std::string parent;
        std::string refusal;  // empty: allowed
    };
    const std::vector<Case> cases = {
        {"a", "a", "A folder cannot be moved into itself or its descendant"},
        {"a", "c", "A folder cannot be moved into itself or its descendant"},
        {"c", "a", ""},
        {"e", "d", ""},  // a chain ending at a missing folder counts as the top level
        {"e", "x", "Folder hierarchy contains a cycle"},
        {"e", "v", "Folders in different vaults cannot be nested"},
        {"v", "e", "Folders in different vaults cannot be nested"},
        {"e", "zz", "Parent folder not found: zz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " under " + c.parent);
        const Status s = check_new_parent(index, index.at(c.folder), c.parent);
        EXPECT_EQ(s.ok() ? std::string() : s.message(), c.refusal);
    }
}

}  // namespace
}  // namespace quorv::sessions::testing
