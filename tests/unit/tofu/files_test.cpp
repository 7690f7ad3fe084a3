// The project directory's files: which names the listing keeps and in what order, reading and
// writing whole texts (through a temporary file and a rename), the refusal of names that leave the
// directory, by "..", an absolute path or a symbolic link, and the starter main.tf.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "tofu/project/files.hpp"
#include "tofu/project/scaffold.hpp"

namespace quorv::tofu {
namespace {

namespace fs = std::filesystem;

// Reads the raw bytes with the standard library alone, so a check of what is on disk does not rest
// on read_project_file, which is itself under test. A file that cannot be opened gives "".
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test starts with two sibling folders, the project directory and one outside it. Because
// they are siblings, "../outside/secret.tf" names a file that really exists, so its refusal cannot
// be mistaken for a missing file.
class ProjectFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = home.root() / "project";
        fs::create_directories(dir);
        outside = home.root() / "outside";
        fs::create_directories(outside);
        std::ofstream(outside / "secret.tf") << "secret";
    }
    test::TempHome home;
    fs::path dir;
    fs::path outside;
};

// Byte order puts "Z" (0x5A) before "e" (0x65), and "main.tf" before "main.tfvars" because it is a
// prefix of it. The endings are case-sensitive, which drops MAIN.TF, and must come last in the
// name, which drops vars.tfvars.json.
TEST_F(ProjectFiles, ListingKeepsTheThreeEndingsInByteOrder) {
    for (const char* name :
         {"main.tf", "prod.tfvars", "extra.tofu", "terraform.tfstate", ".terraform.lock.hcl", "MAIN.TF",
          "vars.tfvars.json", "notes.txt", "Z.tf", "main.tfvars"})
        std::ofstream(dir / name) << "x";
    // A folder whose name has the right ending is listed too, since only the name counts. The
    // listing does not descend, so sub/inner.tf stays out.
    fs::create_directories(dir / "old.tf");
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "inner.tf") << "x";
    Result<std::vector<std::string>> names = list_config_files(dir.string());
    ASSERT_TRUE(names.ok()) << names.message();
    EXPECT_EQ(*names, (std::vector<std::string>{"Z.tf", "extra.tofu", "main.tf", "main.tfvars", "old.tf",
                                                "prod.tfvars"}));
    // A directory that does not exist counts as an empty project, not as an error; a path that
    // exists but is a file is an error.
    Result<std::vector<std::string>> gone = list_config_files((home.root() / "gone").string());
    ASSERT_TRUE(gone.ok());
    EXPECT_TRUE(gone->empty());
    Result<std::vector<std::string>> file = list_config_files((dir / "main.tf").string());
    ASSERT_FALSE(file.ok());
    EXPECT_TRUE(file.message().starts_with("Failed to read directory: Not a directory (os error 20)"))
        << file.message();
}

TEST_F(ProjectFiles, TextsComeBackAsTheyWereWritten) {
    // Each text would change under some normalisation: line ends, a dropped byte order mark, an
    // added final line feed. The empty text must come back as a success too.
    const std::vector<std::string> texts = {"", "a\r\nb\n", "\xEF\xBB\xBFwith BOM\n", "no end"};
    for (const std::string& text : texts) {
        // A path through ".." must fail although its text leads back to main.tf, while the "./" in
        // the read below is accepted and names the file just written.
        ASSERT_TRUE(write_project_file(dir.string(), "modules/../main.tf", text).ok() == false);
        Status written = write_project_file(dir.string(), "main.tf", text);
        ASSERT_TRUE(written.ok()) << written.message();
        Result<std::string> read = read_project_file(dir.string(), "./main.tf");
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_EQ(*read, text);
    }
    // An existing file keeps its mode; nothing but the file is left behind.
    ::chmod((dir / "main.tf").c_str(), 0600);
    // The rename puts a new file in place of the old one, so the old mode has to be carried over.
    // 0600 shows this, because under the common umask 022 a new file would get 0644.
    ASSERT_TRUE(write_project_file(dir.string(), "main.tf", "again").ok());
    struct stat st {};
    ::stat((dir / "main.tf").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    // A temporary file left beside main.tf would raise this count to 2.
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1U);
    // A subfolder that exists takes files; one that does not fails and makes nothing.
    fs::create_directories(dir / "modules");
    EXPECT_TRUE(write_project_file(dir.string(), "modules/network.tf", "n").ok());
    // Writing never makes the parent folder; the error names the file as the caller gave it, not
    // the full path.
    Status missing = write_project_file(dir.string(), "sub/new.tf", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "Failed to write sub/new.tf: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir / "sub"));
    Result<std::string> absent = read_project_file(dir.string(), "absent.tf");
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.message(), "Failed to read absent.tf: No such file or directory (os error 2)");
    // In UTF-8 the byte 0xE9 opens a three-byte sequence, and here the text ends right after it.
    std::ofstream(dir / "latin1.tf", std::ios::binary) << "caf\xE9";
    Result<std::string> latin = read_project_file(dir.string(), "latin1.tf");
    ASSERT_FALSE(latin.ok());
    EXPECT_EQ(latin.message(), "Failed to read latin1.tf: stream did not contain valid UTF-8");
}

TEST_F(ProjectFiles, NamesThatLeaveTheDirectoryAreRefused) {
    // Two links lead out, one to a folder and one to a file; "alias" leads to a folder inside and
    // has to keep working.
    fs::create_symlink(outside, dir / "escape");
    fs::create_symlink(outside / "secret.tf", dir / "linked.tf");
    fs::create_directories(dir / "inner");
    fs::create_symlink(dir / "inner", dir / "alias");
    // "escape/new.tf" does not exist, so its refusal must come from the folder it would land in.
    // The last name is built with its length, 12, because a plain C string would end at the zero
    // byte and leave just "escape".
    const std::vector<std::string> refused = {"../outside/secret.tf",
                                              "/etc/passwd",
                                              (outside / "secret.tf").string(),
                                              "C:/x.tf",
                                              "\\\\server\\x.tf",
                                              "a\\..\\..\\x.tf",
                                              "escape/secret.tf",
                                              "linked.tf",
                                              "escape/new.tf",
                                              std::string("escape\0/x.tf", 12)};
    for (const std::string& name : refused) {
        Result<std::string> read = read_project_file(dir.string(), name);
        ASSERT_FALSE(read.ok()) << name;
        EXPECT_TRUE(read.message().starts_with("Failed to read " + name + ": ")) << read.message();
        Status written = write_project_file(dir.string(), name, "overwritten");
        ASSERT_FALSE(written.ok()) << name;
        EXPECT_TRUE(written.message().starts_with("Failed to write " + name + ": ")) << written.message();
    }
    // The errors alone would not prove that nothing was written, so the outside folder is
    // inspected as well.
    EXPECT_EQ(slurp(outside / "secret.tf"), "secret");
    EXPECT_FALSE(fs::exists(outside / "new.tf"));
    EXPECT_EQ(read_project_file(dir.string(), "escape/secret.tf").message(),
              "Failed to read escape/secret.tf: the name leaves the project directory");
    // A link that stays inside is followed.
    EXPECT_TRUE(write_project_file(dir.string(), "alias/x.tf", "inside").ok());
    EXPECT_EQ(slurp(dir / "inner" / "x.tf"), "inside");
}

TEST_F(ProjectFiles, TheStarterMainTfIsWrittenOnce) {
    // None of a, b and web exists yet: the scaffold makes the whole chain of folders, which
    // write_project_file does not do.
    const fs::path deep = home.root() / "a" / "b" / "web";
    ASSERT_TRUE(write_tofu_scaffold(deep.string(), "web").ok());
    EXPECT_EQ(
        slurp(deep / "main.tf"),
        "# OpenTofu project: web\n#\n# Add your provider and resource configurations below.\n\nterraform {\n"
        "  required_version = \">= 1.6.0\"\n}\n");
    std::ofstream(deep / "main.tf") << "mine";
    // The second call reports success but leaves the user's text alone. Its different name,
    // "other", would show up in the first line if the file were written again.
    ASSERT_TRUE(write_tofu_scaffold(deep.string(), "other").ok());
    EXPECT_EQ(slurp(deep / "main.tf"), "mine");
    Status on_file = write_tofu_scaffold((deep / "main.tf").string(), "x");
    ASSERT_FALSE(on_file.ok());
    EXPECT_TRUE(on_file.message().starts_with("Failed to create directory: ")) << on_file.message();
}

}  // namespace
}  // namespace quorv::tofu
