// The file commands through the dispatcher: listing the eight extensions, reading and writing
// (names with "..", absolute names and links out of the project refused, nothing outside read or
// written), the inventory written by name or as inventory.ini, roles, collections from a folder
// tree, and vault files returned as stored.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace quorv::ansible_test {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using sessions::testing::str;

// Returns the strings of a JSON array in order: the elements themselves, or with a key the member
// of that name in each. as_string() and at() throw on another shape, so a malformed answer fails
// the test instead of reading as an empty list.
std::vector<std::string> names(const json::value& list, const char* key = nullptr) {
    std::vector<std::string> out;
    for (const json::value& v : list.as_array())
        out.emplace_back(key == nullptr ? v.as_string() : v.at(key).as_string());
    return out;
}

TEST_F(AnsibleCommands, FilesAreListedReadAndWrittenInsideTheProject) {
    const std::string id = id_of(create("files"));
    const fs::path dir = folder("files");
    // Three of these ten must not be listed: ".yml" is an extension with no name, "notes.TXT" has
    // it in capitals and "vars.yaml.bak" ends in another one. "a.b.yml" is listed, since the last
    // extension counts.
    for (const char* name : {"README.md", "notes.TXT", ".yml", "vars.yaml.bak", "a.b.yml", "c.json", "d.cfg",
                             "e.txt", "f.j2", "g.yaml"})
        put(dir / name, "x");
    fs::create_directories(dir / "roles");
    // The link has a listed extension and its target lies in the project, yet links are left out
    // of the listing.
    fs::create_symlink(dir / "site.yml", dir / "x.yml");
    // pid() leaves its JSON object open, so each call adds its other members and the closing
    // brace. The order is by byte: "README.md" comes before "a.b.yml".
    EXPECT_EQ(names(ok("ansible_list_files", pid(id) + "}")),
              (std::vector<std::string>{"README.md", "a.b.yml", "c.json", "d.cfg", "e.txt", "f.j2", "g.yaml",
                                        "inventory.ini", "site.yml"}));

    EXPECT_TRUE(
        ok("ansible_read_file", pid(id) + R"(,"filename":"site.yml"})").as_string().starts_with("---\n"));
    // In the raw literal \n is two characters; the JSON parser makes them the line break that the
    // file is then compared with.
    EXPECT_EQ(
        str(ok("ansible_write_file", pid(id) + R"(,"filename":"site.yml","content":"- hosts: all\n"})")),
        "null");
    EXPECT_EQ(read_file(dir / "site.yml"), "- hosts: all\n");

    put(home.root() / "outside.yml", "secret");
    // The name "out.yml" looks harmless; only following the link shows that it leaves the project.
    fs::create_symlink(home.root() / "outside.yml", dir / "out.yml");
    // The last name starts in "roles", which exists, so it is refused for where it ends and not
    // for a missing folder.
    for (const char* name : {"../outside.yml", "/etc/hostname", "out.yml", "roles/../../outside.yml"}) {
        const std::string read =
            rejected("ansible_read_file", pid(id) + R"(,"filename":)" + quoted(name) + "}");
        EXPECT_TRUE(read.starts_with("Failed to read file: ")) << name << ": " << read;
        const std::string wrote =
            rejected("ansible_write_file", pid(id) + R"(,"filename":)" + quoted(name) + R"(,"content":"x"})");
        EXPECT_TRUE(wrote.starts_with("Failed to write file: ")) << name << ": " << wrote;
        const std::string inventory = rejected(
            "ansible_write_inventory", pid(id) + R"(,"filename":)" + quoted(name) + R"(,"content":"x"})");
        EXPECT_TRUE(inventory.starts_with("Failed to write inventory: ")) << name << ": " << inventory;
    }
    // Two write commands were tried with each name; a write made before its refusal would show
    // here.
    EXPECT_EQ(read_file(home.root() / "outside.yml"), "secret");
    // Writing does not create folders: the same call succeeds once group_vars exists.
    const std::string missing_folder =
        rejected("ansible_write_file", pid(id) + R"(,"filename":"group_vars/all.yml","content":"a: 1\n"})");
    EXPECT_TRUE(missing_folder.starts_with("Failed to write file: No such file or directory"))
        << missing_folder;
    fs::create_directories(dir / "group_vars");
    ok("ansible_write_file", pid(id) + R"(,"filename":"group_vars/all.yml","content":"a: 1\n"})");
    EXPECT_EQ(read_file(dir / "group_vars" / "all.yml"), "a: 1\n");
    // The byte E9 opens a three-byte UTF-8 sequence and nothing follows it, so the file is not
    // valid text and reading it fails.
    put(dir / "latin.yml", "caf\xE9");
    EXPECT_TRUE(rejected("ansible_read_file", pid(id) + R"(,"filename":"latin.yml"})")
                    .starts_with("Failed to read file: "));

    ok("ansible_write_inventory", pid(id) + R"(,"content":"[all]\nweb1\n"})");
    EXPECT_EQ(read_file(dir / "inventory.ini"), "[all]\nweb1\n");
    // A null filename means the same as none: inventory.ini, overwritten whole.
    ok("ansible_write_inventory", pid(id) + R"(,"content":"[all]\nweb2\n","filename":null})");
    EXPECT_EQ(read_file(dir / "inventory.ini"), "[all]\nweb2\n");
    ok("ansible_write_inventory", pid(id) + R"(,"content":"[all]\n","filename":"hosts.ini"})");
    EXPECT_EQ(read_file(dir / "hosts.ini"), "[all]\n");
    EXPECT_EQ(rejected("ansible_read_file", pid("missing") + R"(,"filename":"site.yml"})"),
              "Project not found");

    // A deleted folder lists as empty, and reading from it fails.
    fs::remove_all(dir);
    // The project itself is still known, so the answer is not "Project not found".
    EXPECT_EQ(str(ok("ansible_list_files", pid(id) + "}")), "[]");
    EXPECT_TRUE(rejected("ansible_read_file", pid(id) + R"(,"filename":"site.yml"})")
                    .starts_with("Failed to read file: "));
}

TEST_F(AnsibleCommands, RolesCollectionsAndVaultFilesAreReadFromTheFolder) {
    const std::string id = id_of(create("galaxy"));
    const fs::path dir = folder("galaxy");
    // With no roles or collections the answer is an empty list, not an error.
    EXPECT_EQ(str(ok("ansible_list_roles", pid(id) + "}")), "[]");
    EXPECT_EQ(str(ok("ansible_list_collections", pid(id) + "}")), "[]");
    for (const char* role : {"web", "db", "Common"}) fs::create_directories(dir / "roles" / role);
    put(dir / "roles" / "README.md", "x");
    fs::create_directories(home.root() / "elsewhere");
    // Neither the plain file nor this link to a folder outside the project counts as a role.
    fs::create_symlink(home.root() / "elsewhere", dir / "roles" / "linked");
    const json::value roles = ok("ansible_list_roles", pid(id) + "}");
    EXPECT_EQ(names(roles, "name"), (std::vector<std::string>{"Common", "db", "web"}));
    EXPECT_EQ(str(roles.as_array()[0]), R"({"name":"Common","version":null})");

    // A collection is two folder levels, namespace then name, joined with a dot. "only_files"
    // holds just a file and so yields none; the folders below "general" add nothing.
    const fs::path root = dir / "collections" / "ansible_collections";
    fs::create_directories(root / "community" / "general" / "plugins" / "modules");
    fs::create_directories(root / "ansible" / "posix");
    put(root / "only_files" / "MANIFEST.json", "{}");
    EXPECT_EQ(names(ok("ansible_list_collections", pid(id) + "}"), "name"),
              (std::vector<std::string>{"ansible.posix", "community.general"}));

    const std::string vault = "$ANSIBLE_VAULT;1.1;AES256\n3132333435\n";
    put(dir / "group_vars" / "secret.yml", vault);
    EXPECT_EQ(ok("ansible_vault_view", pid(id) + R"(,"vaultFile":"group_vars/secret.yml"})").as_string(),
              vault);
    EXPECT_EQ(rejected("ansible_vault_view", pid(id) + R"(,"vaultFile":"nope.yml"})"), "File not found");
    EXPECT_TRUE(rejected("ansible_vault_view", pid(id) + R"(,"vaultFile":"roles"})")
                    .starts_with("Failed to read vault file: "));
    // Nothing named "x" was made here, yet the answer is not "File not found": where the path
    // leads is checked before whether it exists.
    EXPECT_TRUE(rejected("ansible_vault_view", pid(id) + R"(,"vaultFile":"../x"})")
                    .starts_with("Failed to read vault file: "));
    EXPECT_TRUE(rejected("ansible_vault_view", pid(id) + R"(,"vaultFile":"/etc/hostname"})")
                    .starts_with("Failed to read vault file: "));
}

}  // namespace
}  // namespace quorv::ansible_test
