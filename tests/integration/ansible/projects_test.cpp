// The project commands through the dispatcher: the switch, creating (starter files byte for byte,
// an existing site.yml kept), listing in order of opening, opening, replacing the inventory and
// deleting, records read strictly from the vault, and a vault locked before and after the load.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace quorv::ansible_test {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using sessions::testing::str;

// Builds the JSON of a stored record. The text in "more" goes in just before the closing brace, so
// it must begin with its own comma, as in ,"extra":1. Without it the record has no inventory lists
// and no vaultPassword, which loading has to accept.
std::string record(const std::string& id, const std::string& name, const std::string& opened,
                   const std::string& more = "") {
    return R"({"id":)" + quoted(id) + R"(,"name":)" + quoted(name) +
           R"(,"path":"/p","description":"","createdAt":"2024-01-01T00:00:00Z","lastOpenedAt":)" +
           quoted(opened) + more + "}";
}

// A stored record as the page gets it: the password replaced by whether there is one.
std::string as_answer(const std::string& stored) {
    // The callers compare the result as text, so the order of members counts: the new member goes
    // last, and erase() fills the gap with the last member, which keeps the stored order only when
    // vaultPassword itself is last. at() throws if the stored record lacks the password member.
    json::object record = json::parse(stored).as_object();
    const bool has_password = !record.at("vaultPassword").is_null();
    record.erase("vaultPassword");
    record["hasVaultPassword"] = has_password;
    return str(record);
}

TEST_F(AnsibleCommands, TheSwitchComesAfterTheArguments) {
    switch_ansible(false);
    // The arguments are well formed, and most calls name a project that does not exist. Getting
    // the switch's message instead of "Project not found" shows that the switch is checked before
    // the lookup.
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"ansible_list_projects", "{}"},
        {"ansible_create_project", R"({"name":"n","path":"/nowhere/x","description":""})"},
        {"ansible_open_project", R"({"projectId":"missing"})"},
        {"ansible_update_inventory", R"({"projectId":"missing","hosts":[],"groups":[]})"},
        {"ansible_delete_project", R"({"projectId":"missing"})"},
        {"ansible_list_files", R"({"projectId":"missing"})"},
        {"ansible_read_file", R"({"projectId":"missing","filename":"site.yml"})"},
        {"ansible_write_file", R"({"projectId":"missing","filename":"site.yml","content":""})"},
        {"ansible_generate_inventory", R"({"projectId":"missing"})"},
        {"ansible_write_inventory", R"({"projectId":"missing","content":""})"},
        {"ansible_list_roles", R"({"projectId":"missing"})"},
        {"ansible_list_collections", R"({"projectId":"missing"})"},
        {"ansible_vault_view", R"({"projectId":"missing","vaultFile":"v.yml"})"},
        {"ansible_engines", "{}"},
        {"ansible_remote_engine", R"({"connectionId":"c"})"},
        {"ansible_run_command",
         R"({"request":{"projectId":"missing","command":"playbook","target":{"type":"local"}}})"},
    };
    for (const auto& [command, args] : calls) EXPECT_EQ(rejected(command, args), kSwitchOff) << command;
    // The refused create call did not touch the disk.
    EXPECT_FALSE(fs::exists("/nowhere/x"));
    // The switch is still off, but the error names the missing argument: arguments are parsed
    // first.
    const std::string refused = rejected("ansible_create_project", R"({"name":"n","path":"/nowhere/x"})");
    EXPECT_NE(refused.find("description"), std::string::npos) << refused;
    // A malformed request is refused before the switch: "Ssh" is not a target.
    const std::string target =
        rejected("ansible_run_command",
                 R"({"request":{"projectId":"p","command":"playbook","target":{"type":"Ssh"}}})");
    EXPECT_NE(target.find("Ssh"), std::string::npos) << target;
}

TEST_F(AnsibleCommands, ProjectsAreCreatedWithTheirStarterFilesAndStored) {
    EXPECT_EQ(str(ok("ansible_list_projects")), "[]");
    const json::value web = create("web", "the web tier");
    const std::string id = id_of(web);
    // The id is a UUID in text form, 36 characters long. Its version digit follows two groups and
    // two hyphens, 8 + 1 + 4 + 1, so it stands at index 14, and 4 means a random one.
    ASSERT_EQ(id.size(), 36U);
    EXPECT_EQ(id[14], '4');
    // Creating a project counts as its first opening.
    EXPECT_EQ(web.at("createdAt"), web.at("lastOpenedAt"));
    EXPECT_EQ(str(web.at("inventoryHosts")), "[]");
    EXPECT_EQ(str(web.at("inventoryGroups")), "[]");
    EXPECT_FALSE(web.as_object().contains("vaultPassword"));
    EXPECT_EQ(str(web.at("hasVaultPassword")), "false");
    EXPECT_EQ(read_file(folder("web") / "site.yml"),
              "---\n# Ansible project: web\n# Main playbook\n\n- name: Configure all hosts\n  hosts: all\n"
              "  become: true\n  tasks:\n    - name: Ping all hosts\n      ansible.builtin.ping:\n");
    EXPECT_EQ(read_file(folder("web") / "inventory.ini"),
              "# Ansible inventory file\n# Add your hosts and groups below\n\n[all]\n"
              "# host1 ansible_host=192.168.1.10 ansible_user=admin\n");
    // What was stored and what the page was told agree in all but the password.
    EXPECT_EQ(as_answer(read_record(projects_vault(), id)), str(web));

    // An existing site.yml is kept byte for byte; only inventory.ini is written.
    fs::create_directories(folder("api"));
    // The CRLF ending, written in binary mode, would show a rewrite or a conversion of line
    // endings.
    std::ofstream(folder("api") / "site.yml", std::ios::binary) << "# mine\r\n";
    const json::value api = create("api");
    EXPECT_EQ(read_file(folder("api") / "site.yml"), "# mine\r\n");
    EXPECT_TRUE(fs::exists(folder("api") / "inventory.ini"));
    // Two projects of one name and folder are two projects.
    const json::value again = create("api");
    EXPECT_NE(id_of(again), id_of(api));
    EXPECT_EQ(ok("ansible_list_projects").as_array().size(), 3U);

    // A plain file stands where the project folder should go, so the folder cannot be made. The
    // count stays at 3 below: a failed create leaves no record.
    std::ofstream(home.root() / "plain-file") << "x";
    const std::string refused = rejected(
        "ansible_create_project",
        R"({"name":"x","path":)" + quoted((home.root() / "plain-file").string()) + R"(,"description":""})");
    EXPECT_TRUE(refused.starts_with("Failed to create directory: ")) << refused;
    EXPECT_EQ(ok("ansible_list_projects").as_array().size(), 3U);
}

TEST_F(AnsibleCommands, StoredRecordsLoadStrictlyAndListByOpening) {
    const std::string vault = projects_vault();
    // The records go straight into the vault before the first project command, so the listing
    // below has to load them. Their opening times, 1, 3 and 2 seconds for a, b and c, differ from
    // both the order of insertion and the order of ids.
    put_record(vault, "a", "custom:ansible_project", record("a", "A", "2024-01-01T00:00:01Z"));
    put_record(vault, "b", "custom:ansible_project", record("b", "B", "2024-01-01T00:00:03Z"));
    put_record(vault, "c", "custom:ansible_project",
               record("c", "C", "2024-01-01T00:00:02Z", R"(,"extra":1)"));
    // Skipped: a null list, a missing path, another category that reads as a project.
    put_record(vault, "d", "custom:ansible_project", record("d", "D", "2024", R"(,"inventoryHosts":null)"));
    put_record(vault, "e", "custom:ansible_project",
               R"({"id":"e","name":"E","description":"","createdAt":"","lastOpenedAt":""})");
    // This record is complete and has the latest opening time, so it would be listed first if the
    // category were not checked.
    put_record(vault, "f", "custom:tofu_project", record("f", "F", "2025-01-01T00:00:00Z"));
    const json::value listed = ok("ansible_list_projects");
    std::vector<std::string> ids;
    for (const json::value& p : listed.as_array()) ids.push_back(id_of(p));
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "a"}));
    // Index 1 is "c", whose record has no inventoryHosts at all: a missing list loads as empty,
    // while the explicit null in "d" drops the whole record.
    EXPECT_EQ(str(listed.as_array()[1].at("inventoryHosts")), "[]");

    const json::value opened = ok("ansible_open_project", pid("a") + "}");
    EXPECT_EQ(opened.at("createdAt").as_string(), "2024-01-01T00:00:00Z");
    // Timestamps of this form sort as text in order of time, so a string comparison is enough.
    // Opening moves lastOpenedAt to the present and leaves createdAt alone.
    EXPECT_GT(std::string(opened.at("lastOpenedAt").as_string()), "2024-01-01T00:00:03Z");
    ids.clear();
    const json::value relisted = ok("ansible_list_projects");
    for (const json::value& p : relisted.as_array()) ids.push_back(id_of(p));
    // "a" was last and is now first; the other two keep their order.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
    // The extra key is gone once the record is written again.
    ok("ansible_open_project", pid("c") + "}");
    // Opening writes the record back from its known fields, so an unknown key is accepted on
    // loading but does not survive the next write.
    EXPECT_EQ(read_record(vault, "c").find("extra"), std::string::npos);
    EXPECT_EQ(rejected("ansible_open_project", pid("f") + "}"), "Project not found");
    // Ids are compared exactly: the trailing blank is not trimmed.
    EXPECT_EQ(rejected("ansible_open_project", pid("a ") + "}"), "Project not found");
}

TEST_F(AnsibleCommands, TheInventoryIsReplacedWholeAndLineBreaksAreRefused) {
    const json::value web = create("inv");
    const std::string id = id_of(web);
    // A host may come as an object with fields left out or as an array with fields by position. In
    // ["db1",null,null,"root"] the nulls stand for address and port and "root" is the user; the
    // remaining fields take their defaults, as the expected text shows.
    const json::value updated =
        ok("ansible_update_inventory",
           pid(id) +
               R"(,"hosts":[{"name":"web1","ansiblePort":2222,"groups":["web"]},["db1",null,null,"root"]],)"
               R"("groups":[{"name":"web","variables":{"app_port":"8080"}}]})");
    EXPECT_EQ(
        str(updated.at("inventoryHosts")),
        R"([{"name":"web1","ansibleHost":null,"ansiblePort":2222,"ansibleUser":null,"groups":["web"],"variables":{}},)"
        R"({"name":"db1","ansibleHost":null,"ansiblePort":null,"ansibleUser":"root","groups":[],"variables":{}}])");
    // Replacing the inventory does not count as opening, so the project keeps its place in the
    // list.
    EXPECT_EQ(updated.at("lastOpenedAt"), web.at("lastOpenedAt"));
    EXPECT_EQ(as_answer(read_record(projects_vault(), id)), str(updated));
    // A host with no group goes under [all], while web1 appears only under its own group. Fields
    // that are null are left out of the host's line, and the variables of a group get a section of
    // their own.
    EXPECT_EQ(
        ok("ansible_generate_inventory", pid(id) + "}").as_string(),
        "[all]\ndb1 ansible_user=root\n\n[web]\nweb1 ansible_port=2222\n\n[web:vars]\napp_port=8080\n\n");

    // A port is an unsigned 16-bit number, at most 65535, so 70000 is refused while the arguments
    // are parsed.
    const std::string port = rejected(
        "ansible_update_inventory", pid(id) + R"(,"hosts":[{"name":"w","ansiblePort":70000}],"groups":[]})");
    EXPECT_NE(port.find("invalid value: integer `70000`, expected u16"), std::string::npos) << port;
    // Leaving "children" out is fine, as the group in the first update did; an explicit null is
    // not.
    const std::string children = rejected(
        "ansible_update_inventory", pid(id) + R"(,"hosts":[],"groups":[{"name":"g","children":null}]})");
    EXPECT_NE(children.find("invalid type: null, expected a sequence"), std::string::npos) << children;
    // The JSON \n becomes a real line break. Written into an inventory, the value would end its
    // line and "[evil]" would start a new section.
    const std::string forged =
        rejected("ansible_update_inventory",
                 pid(id) + R"(,"hosts":[{"name":"w","variables":{"k":"v\n[evil]"}}],"groups":[]})");
    EXPECT_TRUE(forged.starts_with("Inventory variables may not contain line breaks")) << forged;
    // None of the three refused updates replaced anything: the two hosts from before are still
    // stored.
    EXPECT_EQ(ok("ansible_open_project", pid(id) + "}").at("inventoryHosts").as_array().size(), 2U);

    const json::value emptied = ok("ansible_update_inventory", pid(id) + R"(,"hosts":[],"groups":[]})");
    EXPECT_EQ(str(emptied.at("inventoryHosts")), "[]");
    // With no hosts and no groups the text is empty, without even an [all] heading.
    EXPECT_EQ(ok("ansible_generate_inventory", pid(id) + "}").as_string(), "");
    EXPECT_EQ(rejected("ansible_update_inventory", pid("missing") + R"(,"hosts":[],"groups":[]})"),
              "Project not found");
}

TEST_F(AnsibleCommands, NoProjectAnswerHoldsTheVaultPassword) {
    const std::string vault = projects_vault();
    // "a" has a password and "b" has none, so both values of hasVaultPassword are seen at the end.
    put_record(vault, "a", "custom:ansible_project",
               record("a", "A", "2024-01-01T00:00:01Z", R"(,"vaultPassword":"s3cret-pw")"));
    put_record(vault, "b", "custom:ansible_project", record("b", "B", "2024-01-01T00:00:02Z"));
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"ansible_list_projects", "{}"},
        {"ansible_open_project", pid("a") + "}"},
        {"ansible_update_inventory", pid("a") + R"(,"hosts":[{"name":"w"}],"groups":[]})"},
        {"ansible_open_project", pid("b") + "}"},
    };
    for (const auto& [command, args] : calls) {
        const json::value answer = ok(command, args);
        const std::string text = str(answer);
        EXPECT_EQ(text.find("s3cret-pw"), std::string::npos) << command << ": " << text;
        // The search is case-sensitive, so it does not hit the "VaultPassword" inside
        // hasVaultPassword, which the answers do hold.
        EXPECT_EQ(text.find("vaultPassword"), std::string::npos) << command << ": " << text;
    }
    const json::value listed = ok("ansible_list_projects");
    ASSERT_EQ(listed.as_array().size(), 2U);
    for (const json::value& project : listed.as_array())
        // After the inventory change, "a" still has its password stored.
        EXPECT_EQ(str(project.at("hasVaultPassword")),
                  project.at("id").as_string() == "a" ? "true" : "false");
}

TEST_F(AnsibleCommands, DeletingForgetsTheProjectAndKeepsItsFolder) {
    const std::string id = id_of(create("gone"));
    EXPECT_EQ(str(ok("ansible_delete_project", pid(id) + "}")), "null");
    // Deleting an id that was never stored succeeds as well, so a repeated delete is no error.
    EXPECT_EQ(str(ok("ansible_delete_project", pid("never-stored") + "}")), "null");
    EXPECT_FALSE(exists(projects_vault(), id));
    // Only the record in the vault goes; the files stay on disk.
    EXPECT_TRUE(fs::exists(folder("gone") / "site.yml"));
    EXPECT_EQ(rejected("ansible_open_project", pid(id) + "}"), "Project not found");
    EXPECT_EQ(str(ok("ansible_list_projects")), "[]");
}

TEST_F(AnsibleCommands, ALockedVaultLoadsNothingAndEmptiesTheStore) {
    const std::string vault = projects_vault();
    // Writing the record directly leaves the store unloaded, which the next check depends on.
    put_record(vault, "a", "custom:ansible_project",
               record("a", "A", "2024-01-01T00:00:01Z", R"(,"vaultPassword":"pw")"));
    // Before any project command has loaded the store, lookups find nothing.
    EXPECT_EQ(rejected("ansible_list_files", pid("a") + "}"), "Project not found");
    lock_keeping_keys();
    EXPECT_EQ(rejected("ansible_list_projects"), "Vault is locked");
    EXPECT_EQ(
        rejected("ansible_create_project",
                 R"({"name":"l","path":)" + quoted(folder("locked").string()) + R"(,"description":""})"),
        "Vault is locked");
    // Creating writes the folder and starter files before it reaches the vault, so they remain
    // although the command failed.
    EXPECT_TRUE(fs::exists(folder("locked") / "site.yml"));
    unlock_again();
    // The failed load left the store unloaded: the record is there now.
    const json::value listed = ok("ansible_list_projects");
    ASSERT_EQ(listed.as_array().size(), 1U);
    EXPECT_EQ(str(listed.as_array()[0].at("hasVaultPassword")), "true");
    // The lookup now finds the project. Its recorded path, "/p", has no files to list, and that
    // gives an empty list rather than an error.
    EXPECT_EQ(ok("ansible_list_files", pid("a") + "}").as_array().size(), 0U);

    // Locking empties the store: neither the project commands nor the lookups serve it.
    lock_keeping_keys();
    EXPECT_EQ(rejected("ansible_list_projects"), "Vault is locked");
    EXPECT_EQ(rejected("ansible_generate_inventory", pid("a") + "}"), "Project not found");
    unlock_again();
    // Unlocking alone does not fill the store again. Listing the projects does, and after it the
    // same lookup succeeds.
    EXPECT_EQ(rejected("ansible_generate_inventory", pid("a") + "}"), "Project not found");
    EXPECT_EQ(ok("ansible_list_projects").as_array().size(), 1U);
    EXPECT_EQ(ok("ansible_generate_inventory", pid("a") + "}").as_string(), "");
}

}  // namespace
}  // namespace quorv::ansible_test
