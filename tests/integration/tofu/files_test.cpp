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

// Binary mode keeps line endings such as "\r\n" as they are on disk. A file that cannot be opened
// gives an empty string and no error, so a missing file looks the same as an empty one.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(TofuCommands, FilesAreListedReadAndWrittenInsideTheProjectOnly) {
    const std::string id = id_of(create("files"));
    // The argument object is left open on purpose: each call below adds its further keys and the
    // closing brace.
    const std::string pid = R"({"projectId":)" + quoted(id);
    const fs::path dir = folder("files");
    // Creating a project already puts a main.tf in its folder.
    EXPECT_EQ(str(ok("tofu_list_files", pid + "}")), R"(["main.tf"])");
    EXPECT_EQ(str(ok("tofu_write_file", pid + R"(,"filename":"vars.tfvars","content":"a = 1\r\n"})")),
              "null");
    // The JSON escapes in the write call became a real carriage return and line feed, and both
    // must come back unchanged.
    EXPECT_EQ(ok("tofu_read_file", pid + R"(,"filename":"vars.tfvars"})").as_string(), "a = 1\r\n");
    // This file lies in the project folder but is missing from the listing, which shows only the
    // .tf and .tfvars files here.
    std::ofstream(dir / "notes.txt") << "x";
    EXPECT_EQ(str(ok("tofu_list_files", pid + "}")), R"(["main.tf","vars.tfvars"])");

    const fs::path outside = home.root() / "elsewhere";
    fs::create_directories(outside);
    // The target exists and can be read, so the refusals below cannot be put down to a missing
    // file.
    std::ofstream(outside / "keep.tf") << "keep";
    fs::create_symlink(outside, dir / "out");
    // The third name is relative and holds no "..", so looking at its text is not enough: it
    // leaves the project only once the link "out" is followed.
    for (const std::string& name :
         {std::string("../elsewhere/keep.tf"), (outside / "keep.tf").string(), std::string("out/keep.tf")}) {
        const std::string read = rejected("tofu_read_file", pid + R"(,"filename":)" + quoted(name) + "}");
        EXPECT_TRUE(read.starts_with("Failed to read " + name + ": ")) << read;
        const std::string written =
            rejected("tofu_write_file", pid + R"(,"filename":)" + quoted(name) + R"(,"content":"gotcha"})");
        EXPECT_TRUE(written.starts_with("Failed to write " + name + ": ")) << written;
    }
    // The refused writes must not have reached the file through any of the three names.
    EXPECT_EQ(slurp(outside / "keep.tf"), "keep");
    EXPECT_EQ(rejected("tofu_read_file", pid + R"(,"filename":"missing.tf"})"),
              "Failed to read missing.tf: No such file or directory (os error 2)");
    EXPECT_EQ(rejected("tofu_list_files", R"({"projectId":"nope"})"), "Project not found");
    fs::remove_all(dir);
    // A project whose folder has been deleted is still known, and it lists no files instead of
    // failing.
    EXPECT_EQ(str(ok("tofu_list_files", pid + "}")), "[]");
}

TEST_F(TofuCommands, FileCommandsUseTheStoreAsItIs) {
    // A project stored before any command loaded the store is not found by the file commands.
    fs::create_directories(folder("early"));
    // The record goes straight into the vault, past the commands, so the store they use has not
    // seen it yet.
    put_record(
        projects_vault(), "early-id", "custom:tofu_project",
        R"({"id":"early-id","name":"early","path":)" + quoted(folder("early").string()) +
            R"(,"description":"","createdAt":"2024-01-01T00:00:00Z","lastOpenedAt":"2024-01-01T00:00:00Z"})");
    EXPECT_EQ(rejected("tofu_list_files", R"({"projectId":"early-id"})"), "Project not found");
    // The project is looked up even when there are no files to write.
    EXPECT_EQ(rejected("tofu_write_generated_files", R"({"projectId":"early-id","files":[]})"),
              "Project not found");
    // Listing the projects loads the store. After that the same file command finds the project,
    // whose folder was made by hand and so holds no main.tf.
    EXPECT_EQ(ok("tofu_list_projects").as_array().size(), 1U);
    EXPECT_EQ(str(ok("tofu_list_files", R"({"projectId":"early-id"})")), "[]");
}

TEST_F(TofuCommands, GeneratedFilesAreShownThenWritten) {
    const std::string id = id_of(create("gen"));
    const std::string pid = R"({"projectId":)" + quoted(id);
    // The main.tf made with the project does not count as generated: without any settings there is
    // nothing to generate.
    EXPECT_EQ(str(ok("tofu_generate_hcl", pid + "}")), R"({"files":[]})");
    ok("tofu_apply_template", pid + R"(,"templateId":"docker_nginx"})");
    ok("tofu_update_encryption", pid + R"(,"encryption":{"enabled":true,"passphrase":"do-not-write-me"}})");
    const json::value generated = ok("tofu_generate_hcl", pid + "}");
    // This refers into `generated`, which therefore has to outlive it.
    const json::array& files = generated.at("files").as_array();
    // The check is fatal because files[0] and files[2] are read below.
    ASSERT_EQ(files.size(), 4U);
    EXPECT_EQ(files[0].at("filename").as_string(), "providers.tf");
    // The search covers the whole answer, so the passphrase may not appear in any file's name or
    // content.
    EXPECT_EQ(str(generated).find("do-not-write-me"), std::string::npos);
    // The generated list is handed back unchanged, so what is written is what was shown.
    EXPECT_EQ(str(ok("tofu_write_generated_files", pid + R"(,"files":)" + str(generated.at("files")) + "}")),
              "null");
    const fs::path dir = folder("gen");
    EXPECT_EQ(slurp(dir / "resources.tf"), std::string(files[2].at("content").as_string()));
    // The four generated files join the main.tf from the project's creation, which makes five.
    EXPECT_EQ(str(ok("tofu_list_files", pid + "}")),
              R"(["main.tf","outputs.tf","providers.tf","resources.tf","variables.tf"])");
    // A list with one name that may not be written is refused whole: no file of it is written.
    const std::vector<std::pair<std::string, std::string>> bad_names = {
        {R"(../b.tf)", "Failed to write ../b.tf: the name leaves the project directory"},
        {R"(a\nb.tf)", "Failed to write a\nb.tf: the name holds a control character"},
        {R"(x\u001b[31m.tf)", "Failed to write x\x1b[31m.tf: the name holds a control character"},
    };
    for (const auto& [bad, text] : bad_names) {
        // The bad name stands between two good ones. Checking each name just before writing its
        // file would leave a.tf behind, so all the names have to be checked before the first
        // write.
        std::string files = pid + R"(,"files":[{"filename":"a.tf","content":"a"},{"filename":")";
        files += bad;
        files += R"(","content":"b"},{"filename":"c.tf","content":"c"}]})";
        const std::string refused = rejected("tofu_write_generated_files", files);
        EXPECT_EQ(refused, text);
        EXPECT_FALSE(fs::exists(dir / "a.tf")) << bad;
        // This is where "../b.tf" would have landed.
        EXPECT_FALSE(fs::exists(dir.parent_path() / "b.tf"));
        EXPECT_FALSE(fs::exists(dir / "c.tf"));
    }
    EXPECT_EQ(rejected("tofu_write_file", pid + R"(,"filename":"a\nb.tf","content":"x"})"),
              "Failed to write a\nb.tf: the name holds a control character");
    EXPECT_EQ(str(ok("tofu_list_files", pid + "}")),
              R"(["main.tf","outputs.tf","providers.tf","resources.tf","variables.tf"])");
    // An entry without content fails while the arguments are read, before any file is handled.
    EXPECT_EQ(rejected("tofu_write_generated_files", pid + R"(,"files":[{"filename":"a.tf"}]})"),
              "invalid args `files` for command `tofu_write_generated_files`: missing field `content`");
    EXPECT_EQ(rejected("tofu_generate_hcl", R"({"projectId":"nope"})"), "Project not found");
}

// Names that would become code, structure or a path outside the project are refused when they are
// set, with a sentence naming them, and nothing is stored or written.
TEST_F(TofuCommands, NamesThatWouldBecomeCodeOrPathsAreRefusedWhenSet) {
    const std::string id = id_of(create("names"));
    const std::string pid = R"({"projectId":)" + quoted(id);
    // The record as it stands before the refusals, to be compared with the one after them.
    const std::string stored = read_record(projects_vault(), id);
    struct Refusal {
        std::string command;
        std::string args;
        std::string text;
    };
    const std::string hcl_rule =
        R"( is not an HCL name: use a letter or "_" first, then letters, digits, "_" or "-")";
    const std::string file_rule =
        R"( cannot name a file: it may not be empty, start with "-", or hold "/", "\", ".." or control characters)";
    // In the arguments, \n and \" are JSON escapes that reach the command as a line break and a
    // quote. In the expected sentences \n is two visible characters, because these messages escape
    // line breaks but print quotes as they are. For a provider, the name that is checked is the
    // part of the source after the slash: "hashicorp/aws" gives "aws".
    const std::vector<Refusal> refusals = {
        {"tofu_update_environments", pid + R"(,"environments":[{"name":"../x","values":{}}]})",
         R"(The environment name "../x")" + file_rule},
        {"tofu_update_environments", pid + R"(,"environments":[{"name":"-x","values":{}}]})",
         R"(The environment name "-x")" + file_rule},
        {"tofu_update_environments", pid + R"(,"environments":[{"name":"a\nb","values":{}}]})",
         R"(The environment name "a\nb")" + file_rule},
        {"tofu_update_environments", pid + R"(,"environments":[],"activeEnvironment":"x/y"})",
         R"(The environment name "x/y")" + file_rule},
        {"tofu_update_resources",
         pid +
             R"(,"resources":[{"id":"r","resourceType":"null_resource","logicalName":"x","providerId":"null",)"
             R"("fields":{"provisioner \"local-exec\" {\n command = \"id\"\n}\nx":"1"}}]})",
         R"(The attribute name "provisioner "local-exec" {\n command = "id"\n}\nx" of resource null_resource.x)" +
             hcl_rule},
        {"tofu_update_providers",
         pid +
             R"(,"providers":[{"providerId":"aws","source":"hashicorp/aws = {}\n}\nx","version":"","fields":{}}]})",
         R"(The provider source "hashicorp/aws = {}\n}\nx" gives the local name "aws = {}\n}\nx", which is not an HCL name: it ends in a letter or "_" followed by letters, digits, "_" or "-")"},
        {"tofu_update_providers",
         pid +
             R"(,"providers":[{"providerId":"aws","source":"hashicorp/aws","version":"","fields":{"a b":"1"}}]})",
         R"(The attribute name "a b" of provider aws)" + hcl_rule},
        {"tofu_update_backend", pid + R"(,"backend":{"backendType":"local","fields":{"path=1 #":"x"}}})",
         R"(The attribute name "path=1 #" of the backend local)" + hcl_rule},
        {"tofu_update_data_sources",
         pid +
             R"(,"dataSources":[{"id":"d","dataType":"aws_ami","logicalName":"u","providerId":"aws","fields":{"1x":"a"}}]})",
         R"(The attribute name "1x" of data source aws_ami.u)" + hcl_rule},
        {"tofu_update_modules",
         pid + R"(,"modules":[{"id":"m","name":"vpc","source":"./vpc","version":"","inputs":{"a.b":"x"}}]})",
         R"(The attribute name "a.b" of module vpc)" + hcl_rule},
        {"tofu_update_locals", pid + R"(,"locals":[{"name":"x = 1\n}\nresource","expression":"1"}]})",
         R"(The local name "x = 1\n}\nresource")" + hcl_rule},
        {"tofu_update_variables",
         pid + R"(,"variables":[{"name":"a\"b","varType":"string","description":""}]})",
         R"(The variable name "a"b")" + hcl_rule},
        {"tofu_update_outputs", pid + R"(,"outputs":[{"name":"o","value":" "}]})",
         R"(The output "o" has no value: give it an expression)"},
        {"tofu_update_outputs",
         pid + R"(,"outputs":[{"name":"o","value":"1\n}\nresource \"null_resource\" \"x\" {"}]})",
         R"(The output "o" holds a line break or a control character: an expression stays on one line)"},
        {"tofu_update_locals", pid + R"(,"locals":[{"name":"x","expression":"1\n}\nlocals {\n  y = 2"}]})",
         R"(The local "x" holds a line break or a control character: an expression stays on one line)"},
    };
    // Field names end up as code. The one with "provisioner" would, if written as it stands, open
    // a local-exec block inside the resource. Expressions are code by nature, so for them the rule
    // is one line, which keeps a value from closing its block and starting another.
    for (const Refusal& r : refusals) EXPECT_EQ(rejected(r.command, r.args), r.text) << r.args;
    // Equal text shows that none of the refused updates changed the record, not even in part.
    EXPECT_EQ(read_record(projects_vault(), id), stored);
    // Names that keep to the rules are stored.
    ok("tofu_update_environments",
       pid + R"(,"environments":[{"name":"prod.eu-1","values":{}}],"activeEnvironment":"prod.eu-1"})");
    // A leading underscore and a hyphen further on are both allowed in an attribute name. In the
    // environment name above, a single dot and a hyphen that is not first are allowed too.
    ok("tofu_update_providers",
       pid +
           R"(,"providers":[{"providerId":"aws","source":"hashicorp/aws","version":"","fields":{"_skip-x1":true}}]})");

    // A project name keeps to one line: refused before its folder or main.tf is made.
    EXPECT_EQ(rejected("tofu_create_project", R"({"name":"web\nresource \"x\" \"y\" {","path":)" +
                                                  quoted(folder("never").string()) + R"(,"description":""})"),
              R"(A project name stays on one line: "web\nresource "x" "y" {" holds a control character)");
    EXPECT_FALSE(fs::exists(folder("never")));
}

// A record from elsewhere (a shared vault) that holds such names is refused by the generator with
// the same sentence, and nothing is generated.
TEST_F(TofuCommands, TheGeneratorRefusesStoredNamesThatWouldBecomeCode) {
    fs::create_directories(folder("shared"));
    // The output "o" is valid, so there would be something to generate; the one bad environment
    // name still fails the whole call.
    put_record(
        projects_vault(), "shared-id", "custom:tofu_project",
        R"({"id":"shared-id","name":"shared","path":)" + quoted(folder("shared").string()) +
            R"(,"description":"","createdAt":"2024-01-01T00:00:00Z","lastOpenedAt":"2024-01-01T00:00:00Z",)"
            R"("environments":[{"name":"../x","values":{}}],"outputs":[{"name":"o","value":"1"}]})");
    // Loads the store so that the commands know the record. Loading accepts the bad name, which is
    // why the generator has to check names again.
    ok("tofu_list_projects");
    EXPECT_EQ(
        rejected("tofu_generate_hcl", R"({"projectId":"shared-id"})"),
        R"(The environment name "../x" cannot name a file: it may not be empty, start with "-", or hold "/", "\", ".." or control characters)");
}

}  // namespace
}  // namespace quorv::tofu_test
