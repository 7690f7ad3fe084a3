// The project commands through the dispatcher: the switch, creating, listing, opening and deleting,
// the section updates and their argument refusals, templates, the catalogues, and a vault that is
// locked before and after the store is loaded.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace quorv::tofu_test {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using sessions::testing::str;

// With the switch off, a call whose arguments read is answered with the switch text even though
// its project, template or folder does not exist. The order is therefore arguments, then the
// switch, then any lookup.
TEST_F(TofuCommands, TheSwitchComesFirstAfterTheArguments) {
    switch_tofu(false);
    // Each entry has arguments that read but, where it names a project, names one that was never
    // stored. If a lookup ran before the switch, its "Project not found" would show up here in
    // place of kSwitchOff.
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"tofu_list_projects", "{}"},
        {"tofu_create_project", R"({"name":"n","path":"/nowhere/x","description":""})"},
        {"tofu_open_project", R"({"projectId":"missing"})"},
        {"tofu_delete_project", R"({"projectId":"missing"})"},
        {"tofu_update_providers", R"({"projectId":"missing","providers":[]})"},
        {"tofu_update_encryption", R"({"projectId":"missing"})"},
        {"tofu_apply_template", R"({"projectId":"missing","templateId":"nope"})"},
        {"tofu_get_templates", "{}"},
        {"tofu_list_files", R"({"projectId":"missing"})"},
        {"tofu_read_file", R"({"projectId":"missing","filename":"main.tf"})"},
        {"tofu_write_file", R"({"projectId":"missing","filename":"main.tf","content":""})"},
        {"tofu_generate_hcl", R"({"projectId":"missing"})"},
        {"tofu_write_generated_files", R"({"projectId":"missing","files":[]})"},
        {"tofu_get_provider_catalog", "{}"},
        {"tofu_get_resource_catalog", "{}"},
        {"tofu_get_data_source_catalog", "{}"},
        {"tofu_get_backend_catalog", "{}"},
    };
    for (const auto& [command, args] : calls) EXPECT_EQ(rejected(command, args), kSwitchOff) << command;
    // The create call above names this folder, so its absence shows that the switch is checked
    // before any directory is made.
    EXPECT_FALSE(fs::exists("/nowhere/x"));
    // Arguments that do not read are refused before the switch.
    EXPECT_EQ(rejected("tofu_update_providers", R"({"projectId":"p","providers":null})"),
              "invalid args `providers` for command `tofu_update_providers`: invalid type: null, expected a "
              "sequence");
    // The switch is still off here, so the missing key wins over it just as the null list does.
    EXPECT_EQ(rejected("tofu_open_project", "{}"),
              "invalid args `projectId` for command `tofu_open_project`: command tofu_open_project missing "
              "required key "
              "projectId");
}

TEST_F(TofuCommands, ProjectsAreCreatedListedOpenedAndDeleted) {
    EXPECT_EQ(str(ok("tofu_list_projects")), "[]");
    const json::value web = create("web", "the web tier");
    const std::string id = id_of(web);
    // The id is new for each project, so only its length can be compared. Another test cuts an id
    // to 35 characters to get one that matches nothing.
    EXPECT_EQ(id.size(), 36U);
    // Creating counts as the first opening, so both stamps start out as the same value.
    EXPECT_EQ(web.at("createdAt"), web.at("lastOpenedAt"));
    EXPECT_EQ(web.at("path").as_string(), folder("web").string());
    EXPECT_EQ(str(web.at("encryption")), "null");
    EXPECT_EQ(str(web.at("resources")), "[]");
    std::ifstream main(folder("web") / "main.tf");
    std::string first;
    std::getline(main, first);
    EXPECT_EQ(first, "# OpenTofu project: web");
    // The vault record is the answer's text.
    EXPECT_EQ(read_record(projects_vault(), id), str(web));

    // A second project whose folder already holds a main.tf keeps it.
    fs::create_directories(folder("api"));
    // The unnamed stream is destroyed at the end of this statement, which closes the file. Its
    // text is on disk before create looks at the folder.
    std::ofstream(folder("api") / "main.tf") << "# mine\n";
    const json::value api = create("api");
    std::ifstream kept(folder("api") / "main.tf");
    // If the file could not be opened, first would still hold the heading of web and the
    // comparison below would fail, so a missing file cannot pass.
    std::getline(kept, first);
    EXPECT_EQ(first, "# mine");

    const json::value opened = ok("tofu_open_project", R"({"projectId":)" + quoted(id) + "}");
    EXPECT_EQ(opened.at("createdAt"), web.at("createdAt"));
    // Opening writes the record again, so the stored text follows the answer and the new
    // lastOpenedAt is not held in memory alone.
    EXPECT_EQ(read_record(projects_vault(), id), str(opened));
    const json::value listed = ok("tofu_list_projects");
    ASSERT_EQ(listed.as_array().size(), 2U);
    // The project opened last comes first. The stamps are compared as text, and equal ones are
    // allowed because both projects may have been touched within one tick of the clock.
    EXPECT_GE(std::string(listed.as_array()[0].at("lastOpenedAt").as_string()),
              std::string(listed.as_array()[1].at("lastOpenedAt").as_string()));

    // Ids are matched exactly: a trailing space is not trimmed away.
    EXPECT_EQ(rejected("tofu_open_project", R"({"projectId":)" + quoted(id + " ") + "}"),
              "Project not found");
    // Deleting answers null whether or not the id was stored, so repeating a delete is no error.
    EXPECT_EQ(str(ok("tofu_delete_project", R"({"projectId":)" + quoted(id) + "}")), "null");
    EXPECT_EQ(str(ok("tofu_delete_project", R"({"projectId":"never-stored"})")), "null");
    EXPECT_FALSE(exists(projects_vault(), id));
    // Only the vault record goes. The project's folder and its files stay on disk.
    EXPECT_TRUE(fs::exists(folder("web") / "main.tf"));
    const json::value left = ok("tofu_list_projects");
    ASSERT_EQ(left.as_array().size(), 1U);
    EXPECT_EQ(left.as_array()[0].at("id"), api.at("id"));
    // A folder that cannot be made fails before anything is stored.
    std::ofstream(home.root() / "plain-file") << "x";
    // The path names a regular file, so no directory can be made there. Only the start of the
    // message is compared; the rest is printed if the check fails.
    const std::string refused = rejected(
        "tofu_create_project",
        R"({"name":"x","path":)" + quoted((home.root() / "plain-file").string()) + R"(,"description":""})");
    EXPECT_TRUE(refused.starts_with("Failed to create directory: ")) << refused;
    EXPECT_EQ(ok("tofu_list_projects").as_array().size(), 1U);
}

// Each update replaces one section and answers with the whole project. p is overwritten by later
// answers, so at the end it holds the sum of all updates and can be compared with the vault
// record.
TEST_F(TofuCommands, SectionsAreReplacedWholeAndStored) {
    const std::string id = id_of(create("infra"));
    // This is a JSON object left open on purpose: each call adds its own keys and the closing
    // brace. Adding only the brace sends the project id with the section left out.
    const std::string pid = R"({"projectId":)" + quoted(id);
    // The fields are sent as region, then n, but the stored text looked for below has n first, so
    // the check depends on the keys being written in sorted order.
    const json::value providers = ok(
        "tofu_update_providers",
        pid +
            R"(,"providers":[{"providerId":"aws","source":"hashicorp/aws","version":">= 5.0","fields":{"region":"us-east-1","n":1.0}}]})");
    EXPECT_EQ(providers.at("providers").as_array().size(), 1U);
    // The stored text keeps 1.0 as written.
    EXPECT_NE(read_record(projects_vault(), id).find(R"("fields":{"n":1.0,"region":"us-east-1"})"),
              std::string::npos);
    // The active environment is not matched against the list: "staging" is kept although only
    // "prod" is sent.
    json::value p =
        ok("tofu_update_environments",
           pid + R"(,"environments":[{"name":"prod","values":{"a":"1"}}],"activeEnvironment":"staging"})");
    EXPECT_EQ(p.at("activeEnvironment").as_string(), "staging");
    // Leaving activeEnvironment out clears it. The earlier "staging" is not carried over.
    p = ok("tofu_update_environments", pid + R"(,"environments":[]})");
    EXPECT_EQ(str(p.at("activeEnvironment")), "null");
    // The unknown key "other" is dropped without a refusal, so it reaches neither the answer nor
    // the record.
    p = ok("tofu_update_encryption", pid + R"(,"encryption":{"enabled":true,"passphrase":"pw","other":1}})");
    EXPECT_EQ(str(p.at("encryption")), R"({"enabled":true,"passphrase":"pw"})");
    p = ok("tofu_update_encryption", pid + "}");
    EXPECT_EQ(str(p.at("encryption")), "null");
    // The section is filled again so that the explicit null in the next call has something to
    // clear. A missing key and a null have the same effect.
    ok("tofu_update_encryption", pid + R"(,"encryption":{"enabled":false,"passphrase":""}})");
    p = ok("tofu_update_encryption", pid + R"(,"encryption":null})");
    EXPECT_EQ(str(p.at("encryption")), "null");
    p = ok("tofu_update_backend",
           pid + R"(,"backend":{"backendType":"local","fields":{"path":"s.tfstate"}}})");
    EXPECT_EQ(p.at("backend").at("backendType").as_string(), "local");
    p = ok("tofu_update_backend", pid + "}");
    EXPECT_EQ(str(p.at("backend")), "null");
    // A variable may also come as an array, read by position: "port" becomes name, "number"
    // varType and "The port" description. The two fields left out get null and false, as the last
    // check of this block shows.
    ok("tofu_update_variables", pid + R"(,"variables":[["port","number","The port"]]})");
    ok("tofu_update_resources",
       pid +
           R"(,"resources":[{"id":"r","resourceType":"aws_vpc","logicalName":"main","providerId":"aws","fields":{}}]})");
    ok("tofu_update_outputs", pid + R"(,"outputs":[{"name":"o","value":"aws_vpc.main.id"}]})");
    ok("tofu_update_data_sources", pid + R"(,"dataSources":[]})");
    ok("tofu_update_locals", pid + R"(,"locals":[{"name":"l","expression":"1"}]})");
    p = ok("tofu_update_modules",
           pid + R"(,"modules":[{"id":"m","name":"vpc","source":"./vpc","version":"","inputs":{}}]})");
    // The record is parsed before comparing, so this holds for the values whatever the key order.
    // The single provider from the first call must still be there after all the updates to other
    // sections.
    EXPECT_EQ(json::parse(read_record(projects_vault(), id)), p);
    EXPECT_EQ(p.at("providers").as_array().size(), 1U);
    EXPECT_EQ(
        str(p.at("variables")),
        R"([{"name":"port","varType":"number","description":"The port","defaultValue":null,"sensitive":false}])");

    // One refused call and the exact text it must give. The arguments also label a failure, since
    // several entries share a command.
    struct Refusal {
        std::string command;
        std::string args;
        std::string text;
    };
    // The first four entries fail while the arguments are read, and "String" shows that variants
    // are case-sensitive. The last two read well but name no stored project; the cut id is the
    // real one less its last character, so a prefix is not enough.
    const std::vector<Refusal> refusals = {
        {"tofu_update_variables", pid + R"(,"variables":[{"name":"v","varType":"String","description":""}]})",
         "invalid args `variables` for command `tofu_update_variables`: unknown variant `String`, expected "
         "one of "
         "`string`, `number`, `bool`, `list`, `map`"},
        {"tofu_update_encryption", pid + R"(,"encryption":{"passphrase":"x"}})",
         "invalid args `encryption` for command `tofu_update_encryption`: missing field `enabled`"},
        {"tofu_update_environments", pid + R"(,"environments":[{"name":"e","values":{"a":2}}]})",
         "invalid args `environments` for command `tofu_update_environments`: invalid type: integer `2`, "
         "expected a "
         "string"},
        {"tofu_update_backend", pid + R"(,"backend":"s3"})",
         "invalid args `backend` for command `tofu_update_backend`: invalid type: string \"s3\", expected "
         "struct "
         "TofuBackendConfig"},
        {"tofu_update_locals", R"({"projectId":"nope","locals":[]})", "Project not found"},
        {"tofu_update_locals", R"({"projectId":)" + quoted(id.substr(0, 35)) + R"(,"locals":[]})",
         "Project not found"},
    };
    for (const Refusal& r : refusals) EXPECT_EQ(rejected(r.command, r.args), r.text) << r.args;
    // p was taken before the refusals, so equality shows that none of them changed the stored
    // project.
    EXPECT_EQ(json::parse(read_record(projects_vault(), id)), p);
}

TEST_F(TofuCommands, TemplatesAreListedAndApplied) {
    const json::value templates = ok("tofu_get_templates");
    ASSERT_EQ(templates.as_array().size(), 5U);
    // A listed template carries these four keys only. Its resources, variables and outputs appear
    // once it is applied to a project.
    EXPECT_EQ(
        str(templates.as_array()[0]),
        R"({"id":"aws_vpc_ec2","name":"AWS VPC with EC2","description":"A VPC with a public subnet and an EC2 )"
        R"(instance. Great starting point for AWS.","category":"AWS"})");
    // Both ids are unknown here and the template's message wins, so the template is looked up
    // first. The name differs from a real one only in case, so the match is case-sensitive.
    EXPECT_EQ(rejected("tofu_apply_template", R"({"projectId":"nope","templateId":"AWS_RDS"})"),
              "Template 'AWS_RDS' not found");
    EXPECT_EQ(rejected("tofu_apply_template", R"({"projectId":"nope","templateId":"aws_rds"})"),
              "Project not found");
    const std::string id = id_of(create("db"));
    const std::string pid = R"({"projectId":)" + quoted(id);
    // A local and a resource are stored first to show what applying a template replaces and what
    // it leaves alone.
    ok("tofu_update_locals", pid + R"(,"locals":[{"name":"keep","expression":"1"}]})");
    ok("tofu_update_resources",
       pid +
           R"(,"resources":[{"id":"old","resourceType":"x_y","logicalName":"n","providerId":"x","fields":{}}]})");
    const json::value applied = ok("tofu_apply_template", pid + R"(,"templateId":"aws_rds"})");
    EXPECT_EQ(applied.at("resources").as_array().size(), 3U);
    EXPECT_EQ(applied.at("variables").as_array().size(), 2U);
    EXPECT_EQ(applied.at("outputs").as_array().size(), 2U);
    EXPECT_EQ(str(applied.at("locals")), R"([{"name":"keep","expression":"1"}])");
    // The earlier resource had the three-letter id "old", so a length of 36 for each one also
    // proves that it was replaced and not kept beside the new ones.
    for (const json::value& r : applied.at("resources").as_array())
        EXPECT_EQ(r.at("id").as_string().size(), 36U);
    EXPECT_EQ(read_record(projects_vault(), id), str(applied));
    // A default-constructed directory_iterator is the end iterator, so being different from it
    // means the folder holds at least one entry.
    EXPECT_EQ(fs::directory_iterator(folder("db")) != fs::directory_iterator(), true);
}

TEST_F(TofuCommands, CataloguesComeWholeAndInOrder) {
    EXPECT_EQ(ok("tofu_get_provider_catalog").as_array().size(), 15U);
    EXPECT_EQ(ok("tofu_get_resource_catalog").as_array().size(), 21U);
    EXPECT_EQ(ok("tofu_get_data_source_catalog").as_array().size(), 12U);
    const json::value backends = ok("tofu_get_backend_catalog");
    ASSERT_EQ(backends.as_array().size(), 7U);
    // The fixed index pins the order as well as the content: the local backend must stay fourth.
    EXPECT_EQ(
        str(backends.as_array()[3]),
        R"({"id":"local","name":"Local","description":"Store state on the local filesystem","fields":[{"name":"path",)"
        R"("label":"Path","fieldType":"string","required":false,"defaultValue":"terraform.tfstate","options":[],)"
        R"("helpText":"Path to the local state file"}]})");
    lock_vault();
    // Catalogues do not come from the vault, so a locked one still gets the full list.
    EXPECT_EQ(ok("tofu_get_provider_catalog").as_array().size(), 15U);
}

TEST_F(TofuCommands, ALockedVaultFailsTheLoadUntilItIsUnlocked) {
    lock_keeping_keys();
    // A load that fails is not remembered as an empty store: after unlocking, the same commands
    // work without a restart.
    EXPECT_EQ(rejected("tofu_list_projects"), "Vault is locked");
    EXPECT_EQ(rejected("tofu_create_project",
                       R"({"name":"n","path":)" + quoted(folder("n").string()) + R"(,"description":""})"),
              "Vault is locked");
    unlock_again();
    // A record that is no project is skipped; the others load.
    put_record(projects_vault(), "junk", "custom:tofu_project", R"({"not":"a project"})");
    // This is the first command in the test to succeed, so the store is loaded with the junk
    // record already in the vault.
    const json::value made = create("after");
    const json::value listed = ok("tofu_list_projects");
    ASSERT_EQ(listed.as_array().size(), 1U);
    EXPECT_EQ(listed.as_array()[0], made);
    // Locking empties the store: no command serves a project (nor its passphrase) from memory.
    const std::string project = R"({"projectId":)" + quoted(id_of(made));
    // The answer is kept to be compared with what the vault gives back after the store has been
    // emptied.
    const json::value encrypted = ok(
        "tofu_update_encryption", project + R"(,"encryption":{"enabled":true,"passphrase":"st4te-secret"}})");
    lock_keeping_keys();
    EXPECT_EQ(rejected("tofu_list_projects"), "Vault is locked");
    EXPECT_EQ(rejected("tofu_open_project", project + "}"), "Vault is locked");
    EXPECT_EQ(rejected("tofu_generate_hcl", project + "}"), "Vault is locked");
    EXPECT_EQ(rejected("tofu_update_locals", project + R"(,"locals":[]})"), "Vault is locked");
    // Listing files looks only at the projects in memory and does not load the store, so its
    // answer is "Project not found" and not the locked text.
    EXPECT_EQ(rejected("tofu_list_files", project + "}"), "Project not found");
    unlock_again();
    // Unlocking alone does not refill the store. The project is unknown to this command until one
    // that loads, such as the listing below, has run.
    EXPECT_EQ(rejected("tofu_list_files", project + "}"), "Project not found");
    const json::value again = ok("tofu_list_projects");
    ASSERT_EQ(again.as_array().size(), 1U);
    // The store was emptied in between, so this section, passphrase included, was read back from
    // the vault.
    EXPECT_EQ(again.as_array()[0].at("encryption"), encrypted.at("encryption"));
    EXPECT_TRUE(ok("tofu_list_files", project + "}").is_array());
}

}  // namespace
}  // namespace quorv::tofu_test
