// The project directory's files and the generated configuration through the dispatcher: listing,
// reading and writing, names that leave the directory (by "..", an absolute path or a symbolic
// link), the store used as it is (no loading), and generating then writing the files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "fixture.hpp"

namespace quorv::tofu_test {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using sessions::testing::str;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(TofuCommands, FilesAreListedReadAndWrittenInsideTheProjectOnly) {
    const std::string id = id_of(create("files"));
    const std::string pid = R"({"projectId":)" + quoted(id);
    const fs::path dir = folder("files");
    EXPECT_EQ(str(ok("tofu_list_files", pid + "}")), R"(["main.tf"])");
    EXPECT_EQ(str(ok("tofu_write_file", pid + R"(,"filename":"vars.tfvars","content":"a = 1\r\n"})")),
              "null");
    EXPECT_EQ(ok("tofu_read_file", pid + R"(,"filename":"vars.tfvars"})").as_string(), "a = 1\r\n");
    std::ofstream(dir / "notes.txt") << "x";
    EXPECT_EQ(str(ok("tofu_list_files", pid + "}")), R"(["main.tf","vars.tfvars"])");

    const fs::path outside = home.root() / "elsewhere";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.tf") << "keep";
    fs::create_symlink(outside, dir / "out");
    for (const std::string& name :
         {std::string("../elsewhere/keep.tf"), (outside / "keep.tf").string(), std::string("out/keep.tf")}) {
        const std::string read = rejected("tofu_read_file", pid + R"(,"filename":)" + quoted(name) + "}");
        EXPECT_TRUE(read.starts_with("Failed to read " + name + ": ")) << read;
        const std::string written =
            rejected("tofu_write_file", pid + R"(,"filename":)" + quoted(name) + R"(,"content":"gotcha"})");
        EXPECT_TRUE(written.starts_with("Failed to write " + name + ": ")) << written;
    }
    EXPECT_EQ(slurp(outside / "keep.tf"), "keep");
    EXPECT_EQ(rejected("tofu_read_file", pid + R"(,"filename":"missing.tf"})"),
              "Failed to read missing.tf: No such file or directory (os error 2)");
    EXPECT_EQ(rejected("tofu_list_files", R"({"projectId":"nope"})"), "Project not found");
    fs::remove_all(dir);
    EXPECT_EQ(str(ok("tofu_list_files", pid + "}")), "[]");
}

TEST_F(TofuCommands, FileCommandsUseTheStoreAsItIs) {
    // A project stored before any command loaded the store is not found by the file commands.
    fs::create_directories(folder("early"));
    put_record(
        projects_vault(), "early-id", "custom:tofu_project",
        R"({"id":"early-id","name":"early","path":)" + quoted(folder("early").string()) +
            R"(,"description":"","createdAt":"2024-01-01T00:00:00Z","lastOpenedAt":"2024-01-01T00:00:00Z"})");
    EXPECT_EQ(rejected("tofu_list_files", R"({"projectId":"early-id"})"), "Project not found");
    EXPECT_EQ(rejected("tofu_write_generated_files", R"({"projectId":"early-id","files":[]})"),
              "Project not found");
    EXPECT_EQ(ok("tofu_list_projects").as_array().size(), 1U);
    EXPECT_EQ(str(ok("tofu_list_files", R"({"projectId":"early-id"})")), "[]");
}

TEST_F(TofuCommands, GeneratedFilesAreShownThenWritten) {
    const std::string id = id_of(create("gen"));
    const std::string pid = R"({"projectId":)" + quoted(id);
    EXPECT_EQ(str(ok("tofu_generate_hcl", pid + "}")), R"({"files":[]})");
    ok("tofu_apply_template", pid + R"(,"templateId":"docker_nginx"})");
    ok("tofu_update_encryption", pid + R"(,"encryption":{"enabled":true,"passphrase":"do-not-write-me"}})");
    const json::value generated = ok("tofu_generate_hcl", pid + "}");
    const json::array& files = generated.at("files").as_array();
    ASSERT_EQ(files.size(), 4U);
    EXPECT_EQ(files[0].at("filename").as_string(), "providers.tf");
    EXPECT_EQ(str(generated).find("do-not-write-me"), std::string::npos);
    EXPECT_EQ(str(ok("tofu_write_generated_files", pid + R"(,"files":)" + str(generated.at("files")) + "}")),
              "null");
    const fs::path dir = folder("gen");
    EXPECT_EQ(slurp(dir / "resources.tf"), std::string(files[2].at("content").as_string()));
    EXPECT_EQ(str(ok("tofu_list_files", pid + "}")),
              R"(["main.tf","outputs.tf","providers.tf","resources.tf","variables.tf"])");
    // A name that leaves the directory stops the list there; the files before it stay written.
    const std::string refused = rejected(
        "tofu_write_generated_files",
        pid +
            R"(,"files":[{"filename":"a.tf","content":"a"},{"filename":"../b.tf","content":"b"},{"filename":"c.tf","content":"c"}]})");
    EXPECT_TRUE(refused.starts_with("Failed to write ../b.tf: ")) << refused;
    EXPECT_EQ(slurp(dir / "a.tf"), "a");
    EXPECT_FALSE(fs::exists(dir.parent_path() / "b.tf"));
    EXPECT_FALSE(fs::exists(dir / "c.tf"));
    EXPECT_EQ(rejected("tofu_write_generated_files", pid + R"(,"files":[{"filename":"a.tf"}]})"),
              "invalid args `files` for command `tofu_write_generated_files`: missing field `content`");
    EXPECT_EQ(rejected("tofu_generate_hcl", R"({"projectId":"nope"})"), "Project not found");
}

}  // namespace
}  // namespace quorv::tofu_test
