/*
 * Checks the INI inventory text built from hosts and groups, and the check that refuses names and
 * values which would break it. generate_inventory lays out the sections, format_inventory_host
 * writes a single host line, and inventory_line_break_fault returns a message for bad input or
 * nothing when all is well. The expected texts are compared byte for byte, blank lines included.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ansible/inventory.hpp"

namespace quorv::ansible {
namespace {

// An absent address, port or user is std::nullopt, which differs from an empty text: the first
// leaves the setting out, the second writes it with no value.
AnsibleInventoryHost host(std::string name, std::optional<std::string> address,
                          std::optional<std::uint16_t> port, std::optional<std::string> user,
                          std::vector<std::string> groups, TextMap variables = {}) {
    return {std::move(name), std::move(address), port,
            std::move(user), std::move(groups),  std::move(variables)};
}

TEST(AnsibleInventory, TheWorkedExample) {
    const std::vector<AnsibleInventoryHost> hosts = {
        host("web1", "192.0.2.10", 2222, "deploy", {"web"}, {{"tier", "front"}}),
        host("db1", "192.0.2.20", std::nullopt, std::nullopt, {"db", "backup"}),
        host("jump", std::nullopt, std::nullopt, "admin", {}),
    };
    const std::vector<AnsibleInventoryGroup> groups = {
        {"web", {{"app_port", "8080"}}, {}},
        {"prod", {}, {"web", "db"}},
    };
    // Hosts without a group come first, under [all]. Declared groups follow in the given order,
    // each with its hosts, then variables, then children. Groups named only by hosts come last, in
    // the order they are met: db1 brings in db and backup and is written in full under both.
    EXPECT_EQ(generate_inventory(hosts, groups),
              "[all]\njump ansible_user=admin\n\n"
              "[web]\nweb1 ansible_host=192.0.2.10 ansible_port=2222 ansible_user=deploy tier=front\n\n"
              "[web:vars]\napp_port=8080\n\n"
              "[prod]\n\n"
              "[prod:children]\nweb\ndb\n\n"
              "[db]\ndb1 ansible_host=192.0.2.20\n\n"
              "[backup]\ndb1 ansible_host=192.0.2.20\n\n");
}

TEST(AnsibleInventory, SmallCases) {
    EXPECT_EQ(generate_inventory({}, {}), "");
    EXPECT_EQ(format_inventory_host(host("p", std::nullopt, 22, std::nullopt, {})), "p ansible_port=22\n");
    EXPECT_EQ(format_inventory_host(host("e", "", std::nullopt, std::nullopt, {})), "e ansible_host=\n");
    // A group named twice by a host lists it twice, since duplicates are not merged. A group with
    // no hosts still gets its header.
    EXPECT_EQ(generate_inventory({host("twice", std::nullopt, std::nullopt, std::nullopt, {"web", "web"})},
                                 {{"web", {}, {}}, {"empty", {}, {}}}),
              "[web]\ntwice\ntwice\n\n[empty]\n\n");
}

TEST(AnsibleInventory, ValuesThatAreNotOnePlainWordArePythonTexts) {
    // value, as a host line writes it, as a ":vars" line writes it
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"plain", "plain", "plain"},
        {"-oProxyJump=j@b:2222", "-oProxyJump=j@b:2222", "-oProxyJump=j@b:2222"},
        {"8080", "8080", "8080"},
        {"/home/a b/key", R"("'/home/a b/key'")", "'/home/a b/key'"},
        {"tab\tx", "\"'tab\tx'\"", "'tab\tx'"},
        {R"(say "hi")", R"("'say \"hi\"'")", R"('say "hi"')"},
        {"it's", R"("'it\\'s'")", R"('it\'s')"},
        {"'q'", R"("'\\'q\\''")", R"('\'q\'')"},
        {"a#b", R"("'a#b'")", "'a#b'"},
        {R"(C:\k)", R"("'C:\\\\k'")", R"('C:\\k')"},
        {" lead", R"("' lead'")", "' lead'"},
        {"{{ x }}", R"("'{{ x }}'")", "'{{ x }}'"},
        {"a,b", R"("'a,b'")", "'a,b'"},
        {"", "", ""},
    };
    for (const auto& [value, written, in_vars] : cases) {
        EXPECT_EQ(generate_inventory({}, {{"g", {{"k", value}}, {}}}),
                  "[g]\n\n[g:vars]\nk=" + in_vars + "\n\n")
            << value;
        // The same value serves as address, user and variable, so all three must be written by the
        // same rule.
        std::string line = "h ansible_host=";
        line += written;
        line += " ansible_user=";
        line += written;
        line += " k=";
        line += written;
        line += '\n';
        EXPECT_EQ(format_inventory_host(host("h", value, std::nullopt, value, {}, {{"k", value}})), line)
            << value;
    }
}

TEST(AnsibleInventory, LineBreaksInNamesOrValuesAreRefused) {
    // A filled-in inventory with no break passes, so the refusals below come from the break and
    // not from a field merely being set.
    EXPECT_FALSE(inventory_line_break_fault({host("ok", "a", 1, "u", {"g"}, {{"k", "v"}})},
                                            {{"g", {{"k", "v"}}, {"c"}}}));
    // Each row puts a break into one field. Written out, it would start a new line: the user
    // "u\n[all]" would open a section, and the value "v\nevil=1" would add an entry of its own.
    const std::vector<std::vector<AnsibleInventoryHost>> bad_hosts = {
        {host("a\nb", std::nullopt, std::nullopt, std::nullopt, {})},
        {host("a", "x\r", std::nullopt, std::nullopt, {})},
        {host("a", std::nullopt, std::nullopt, "u\n[all]", {})},
        {host("a", std::nullopt, std::nullopt, std::nullopt, {"g\n"})},
        {host("a", std::nullopt, std::nullopt, std::nullopt, {}, {{"k", "v\nevil=1"}})},
    };
    for (const auto& hosts : bad_hosts) {
        auto fault = inventory_line_break_fault(hosts, {});
        // The stop on failure is needed because the next line reads the message out of the
        // optional.
        ASSERT_TRUE(fault) << hosts[0].name;
        EXPECT_TRUE(fault->starts_with("Inventory ")) << *fault;
    }
    EXPECT_TRUE(inventory_line_break_fault({}, {{"g", {}, {"c\n"}}}));
    EXPECT_TRUE(inventory_line_break_fault({}, {{"g", {{"k\r", "v"}}, {}}}));
}

TEST(AnsibleInventory, BlanksOrEqualsInNamesHostsAndUsersAreRefused) {
    // A blank ends a word on a host line, so the address in the second row would smuggle in a
    // further variable. The message gives the host's name except when that name is itself the bad
    // part; then it says "a host".
    const std::vector<std::pair<AnsibleInventoryHost, std::string>> cases = {
        {host("a b", std::nullopt, std::nullopt, std::nullopt, {}), "host names"},
        {host("a", "h ansible_ssh_common_args=-oProxyCommand=x", std::nullopt, std::nullopt, {}),
         "hosts and users"},
        {host("a", std::nullopt, std::nullopt, "root x=1", {}), "hosts and users"},
        {host("a", std::nullopt, std::nullopt, std::nullopt, {"g=1"}), "group names"},
    };
    for (const auto& [bad, what] : cases) {
        auto fault = inventory_line_break_fault({bad}, {});
        ASSERT_TRUE(fault) << bad.name;
        EXPECT_EQ(*fault, "Inventory " + what + " may not contain spaces or \"=\": " +
                              (what == "host names" ? std::string("a host") : "host " + bad.name));
    }
    EXPECT_TRUE(inventory_line_break_fault({}, {{"g h", {}, {}}}));
    EXPECT_EQ(*inventory_line_break_fault(
                  {host("a", std::nullopt, std::nullopt, std::nullopt, {}, {{"k j", "v"}})}, {}),
              "Inventory variable name \"k j\" of host a is not a variable name to Ansible: use letters, "
              "digits and \"_\", not starting with a digit");
    // Values keep their blanks.
    EXPECT_FALSE(inventory_line_break_fault(
        {host("a", std::nullopt, std::nullopt, std::nullopt, {}, {{"k", "a b"}})}, {}));
}

}  // namespace
}  // namespace quorv::ansible
