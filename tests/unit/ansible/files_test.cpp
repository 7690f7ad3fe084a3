/*
 * Checks the file side of an Ansible project: listing and editing its texts, writing starter
 * files, finding roles and collections, and reading vault files. Each test works on real files
 * below a temporary home, so symlinks, modes and system errors are genuine. The project is a
 * subfolder of that home, which leaves room beside it for files that a project name must not
 * reach.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ansible/files.hpp"
#include "ansible/galaxy.hpp"
#include "ansible/scaffold.hpp"
#include "support/temp_home.hpp"

namespace quorv::ansible {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are made and an existing file is overwritten. Binary mode on both helpers
// keeps line endings and odd bytes as they are.
void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as empty text, so comparing with non-empty text also proves
// that the file exists.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The order of the members matters, since each is initialised from the one before it. The project
// folder itself is not created here, which lets tests start from a missing project.
class AnsibleFiles : public ::testing::Test {
  protected:
    test::TempHome home;
    fs::path dir = home.root() / "project";
    std::string project = dir.string();
};

TEST_F(AnsibleFiles, ListsTheEightExtensionsOfTheTopFolderOnly) {
    // The near misses are an upper-case extension, a name that is nothing but an extension, a
    // backup suffix and no extension at all.
    for (const char* name : {"site.yml", "inventory.ini", "README.md", "notes.TXT", ".yml", "vars.yaml.bak",
                             "a.b.yml", "c.json", "d.cfg", "e.txt", "f.j2", "g.yaml", "noext", "Zeta.md"})
        put(dir / name, "x");
    put(dir / "roles" / "inner.yml", "x");
    fs::create_directories(dir / "folder.yml");
    // The link leads to a listed file in the same folder and is still left out, as is the folder
    // with a .yml name.
    fs::create_symlink(dir / "site.yml", dir / "x.yml");
    // The order is by byte value, so upper-case names come before lower-case ones.
    EXPECT_EQ(list_editable_files(project),
              (std::vector<std::string>{"README.md", "Zeta.md", "a.b.yml", "c.json", "d.cfg", "e.txt", "f.j2",
                                        "g.yaml", "inventory.ini", "site.yml"}));
    EXPECT_TRUE(list_editable_files((home.root() / "gone").string()).empty());
}

TEST_F(AnsibleFiles, NamesStayInsideTheProject) {
    put(dir / "site.yml", "play\r\n");
    put(home.root() / "outside.yml", "secret");
    // This folder has to exist for the last bad name below to resolve: it goes into group_vars and
    // then up twice, past the project.
    fs::create_directories(dir / "group_vars");
    fs::create_symlink(home.root() / "outside.yml", dir / "link.yml");
    fs::create_symlink(home.root(), dir / "up");
    EXPECT_EQ(*read_project_text(project, "site.yml"), "play\r\n");
    // The names try a parent step, an absolute path, a linked file, a linked folder and a parent
    // step hidden behind a real folder. Each is tried for reading and writing, and the check after
    // the loop shows that no write got through to the outer file.
    for (const char* name :
         {"../outside.yml", "/etc/passwd", "link.yml", "up/outside.yml", "group_vars/../../outside.yml"}) {
        EXPECT_FALSE(read_project_text(project, name).ok()) << name;
        EXPECT_FALSE(write_project_text(project, name, "changed").ok()) << name;
    }
    EXPECT_EQ(slurp(home.root() / "outside.yml"), "secret");
    EXPECT_EQ(read_project_text(project, "/etc/passwd").message(), "the name is an absolute path");
    // Writes replace the whole file, keep its mode, and make no folders.
    ASSERT_TRUE(write_project_text(project, "group_vars/all.yml", "a: 1\n").ok());
    EXPECT_EQ(slurp(dir / "group_vars" / "all.yml"), "a: 1\n");
    ::chmod((dir / "site.yml").c_str(), 0600);
    ASSERT_TRUE(write_project_text(project, "site.yml", "short").ok());
    EXPECT_EQ(slurp(dir / "site.yml"), "short");
    // Replacing a file could give it a fresh mode; 0600 must survive, or a private file might
    // become readable to others.
    struct stat st {};
    ::stat((dir / "site.yml").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    EXPECT_NE(
        write_project_text(project, "host_vars/web.yml", "x").message().find("No such file or directory"),
        std::string::npos);
    // No temporary file is left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 4U);  // site.yml, group_vars, link.yml and up
}

TEST_F(AnsibleFiles, ReadsOnlyUtf8) {
    // A lone E9 byte is an accented letter in Latin-1 but an unfinished sequence in UTF-8.
    put(dir / "latin.yml", "caf\xE9");
    EXPECT_FALSE(read_project_text(project, "latin.yml").ok());
    EXPECT_NE(read_project_text(project, "missing.yml").message().find("(os error 2)"), std::string::npos);
}

TEST_F(AnsibleFiles, TheScaffoldWritesOnlyMissingStarterFiles) {
    ASSERT_TRUE(write_ansible_scaffold(project, "web").ok());
    EXPECT_EQ(slurp(dir / "site.yml"),
              "---\n# Ansible project: web\n# Main playbook\n\n- name: Configure all hosts\n  hosts: all\n  "
              "become: true\n"
              "  tasks:\n    - name: Ping all hosts\n      ansible.builtin.ping:\n");
    // The length pins the text itself, because the next check only compares the file with what the
    // same program returns.
    EXPECT_EQ(slurp(dir / "inventory.ini").size(), 119U);
    EXPECT_EQ(slurp(dir / "inventory.ini"), std::string(inventory_ini_text()));
    put(dir / "site.yml", "mine");
    fs::remove(dir / "inventory.ini");
    // The second run uses another name to show that an existing site.yml is not rewritten with it,
    // while the deleted inventory comes back.
    ASSERT_TRUE(write_ansible_scaffold(project, "other").ok());
    EXPECT_EQ(slurp(dir / "site.yml"), "mine");
    EXPECT_TRUE(fs::exists(dir / "inventory.ini"));
    put(home.root() / "file", "x");
    EXPECT_TRUE(write_ansible_scaffold((home.root() / "file").string(), "x")
                    .message()
                    .starts_with("Failed to create directory: "));
}

TEST_F(AnsibleFiles, RolesCollectionsAndVaultFiles) {
    EXPECT_TRUE(list_roles(project).empty());
    // A plain file called roles counts as no roles, not as an error. It is removed afterwards so
    // that a folder can take its name.
    put(dir / "roles", "a file");
    EXPECT_TRUE(list_roles(project).empty());
    fs::remove(dir / "roles");
    for (const char* role : {"web", "db", "Common"}) fs::create_directories(dir / "roles" / role);
    put(dir / "roles" / "README.md", "x");
    fs::create_directories(home.root() / "elsewhere");
    // Only real folders count as roles, so neither this link to a folder nor the README above is
    // expected.
    fs::create_symlink(home.root() / "elsewhere", dir / "roles" / "linked");
    std::vector<std::string> names;
    for (const GalaxyItem& item : list_roles(project)) {
        names.push_back(item.name);
        EXPECT_FALSE(item.version);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Common", "db", "web"}));

    EXPECT_TRUE(list_collections(project).empty());
    fs::create_directories(dir / "collections");
    EXPECT_TRUE(list_collections(project).empty());
    const fs::path root = dir / "collections" / "ansible_collections";
    // A collection is a folder two levels down, named "namespace.name". An empty one such as
    // ansible/posix counts, while files at either level do not.
    fs::create_directories(root / "community" / "general" / "plugins");
    fs::create_directories(root / "ansible" / "posix");
    put(root / "files_only" / "x.txt", "x");
    put(root / "stray.txt", "x");
    names.clear();
    for (const GalaxyItem& item : list_collections(project)) names.push_back(item.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ansible.posix", "community.general"}));

    const std::string vault = "$ANSIBLE_VAULT;1.1;AES256\n6162\r\n";
    put(dir / "secrets.yml", vault);
    EXPECT_EQ(*read_vault_file(project, "secrets.yml"), vault);
    EXPECT_EQ(read_vault_file(project, "nope.yml").message(), "File not found");
    EXPECT_TRUE(read_vault_file(project, "roles").message().starts_with("Failed to read vault file: "));
    // No x exists beside the project either, yet the message is not "File not found": a name that
    // leaves the project is refused as such.
    EXPECT_TRUE(read_vault_file(project, "../x").message().starts_with("Failed to read vault file: "));
    EXPECT_TRUE(
        read_vault_file(project, "/etc/hostname").message().starts_with("Failed to read vault file: "));
    put(dir / "latin.yml", "caf\xE9");
    EXPECT_TRUE(read_vault_file(project, "latin.yml").message().starts_with("Failed to read vault file: "));
}

}  // namespace
}  // namespace quorv::ansible
