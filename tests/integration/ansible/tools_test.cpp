// The engines with a test PATH (this machine's PATH starts with a pyenv shim, and may hold a
// docker): the real ansible-core as this machine's engine, a fake podman and docker run by
// /usr/bin/python3 as the container runtime; a connection that is not there; and the decrypted
// view of a file that the real ansible-vault encrypted, through a password file that is gone
// afterwards.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ansible/child_environment.hpp"
#include "ansible/engines.hpp"
#include "ansible/inventory.hpp"
#include "ansible/vault_password.hpp"
#include "fixture.hpp"
#include "runtime/runtime.hpp"
#include "support/skip_unless_ci.hpp"
#include "support/temp_home.hpp"
#include "toolchain/slot.hpp"

namespace quorv::ansible_test {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using sessions::testing::str;

// Built from the source tree's own path, so the tests find the script whatever folder they are
// started from. It is copied under the name of the runtime it plays, and it answers and logs as
// "podman" or "docker" accordingly.
const fs::path kFakeRuntime = fs::path(QUORV_SOURCE_DIR) / "tests" / "peers" / "fake_container_runtime.py";

class AnsibleEngines : public AnsibleCommands {
  protected:
    fs::path bin() const { return home.root() / "bin"; }
    // The toolchain's PATH: the test's bin folder, then `more`.
    void use_path(const std::string& more) {
        fs::create_directories(bin());
        std::string path = bin().string();
        if (!more.empty()) path += ":" + more;
        // The environment is these two variables and no more, so a locale, an ANSIBLE_ setting or
        // the home folder of whoever runs the tests does not reach the engines' checks.
        state->slot<toolchain::ToolchainSlot>().env.reset({"PATH=" + path, "HOME=" + home.root().string()});
    }
    void install_runtime(const std::string& name) {
        fs::create_directories(bin());
        // Overwriting lets a test install the same name twice; without the option copy_file fails
        // on an existing file.
        fs::copy_file(kFakeRuntime, bin() / name, fs::copy_options::overwrite_existing);
        // The execute bit is set here so that the copy can be run whatever mode the script has in
        // the source tree.
        fs::permissions(bin() / name, fs::perms::owner_all);
    }
    // Returns a copy, because callers also pass the temporary that ok() returns, and a reference
    // into it would dangle. ASSERT_ macros cannot be used in a function that returns a value, so a
    // missing kind is recorded as a failure and null comes back; the caller's at() on that null
    // then throws and ends the test.
    json::value engine(const json::value& list, const char* kind) {
        for (const json::value& e : list.as_array())
            if (e.at("kind").as_string() == kind) return e;
        ADD_FAILURE() << "no " << kind << " engine in " << str(list);
        return {};
    }
};

TEST_F(AnsibleEngines, NothingInstalledGivesTwoUnavailableRecords) {
    use_path("");
    const json::value list = ok("ansible_engines");
    // Both engines are listed even when neither can be used, native first and container second.
    // The size is asserted before the two elements are read by index.
    ASSERT_EQ(list.as_array().size(), 2U) << str(list);
    // The whole serialized record is compared, which pins the order of the fields and the nulls as
    // well as the reason.
    EXPECT_EQ(str(list.as_array()[0]), R"({"kind":"native","available":false,"version":null,"reason":)" +
                                           quoted(std::string(ansible::kNativeMissing)) +
                                           R"(,"unofficial":false,"detail":null})");
    EXPECT_EQ(str(list.as_array()[1]), R"({"kind":"container","available":false,"version":null,"reason":)" +
                                           quoted(std::string(ansible::kNoContainerRuntime)) +
                                           R"(,"unofficial":false,"detail":null})");
}

TEST_F(AnsibleEngines, TheRealAnsibleAndAFakeRuntime) {
    if (!fs::exists("/usr/bin/ansible")) QUORV_SKIP_UNLESS_CI("ansible-core is not installed");
    install_runtime("podman");
    install_runtime("docker");
    use_path("/usr/bin:/bin");
    const std::string image(ansible::execution_environment_image());
    json::value list = ok("ansible_engines");
    const json::value native = engine(list, "native");
    EXPECT_TRUE(native.at("available").as_bool()) << str(native);
    // Compares the prefix alone, so a different 2.x release on the machine still passes: "ansible
    // [core 2.14.3]" would match just as well as a later one.
    EXPECT_TRUE(std::string(native.at("version").as_string()).starts_with("ansible [core 2.")) << str(native);
    EXPECT_EQ(str(native.at("reason")), "null");
    // Both on PATH: podman is chosen.
    EXPECT_EQ(
        str(engine(list, "container")),
        R"({"kind":"container","available":true,"version":"podman version 4.3.1","reason":null,"unofficial":false,"detail":)" +
            quoted("podman \xC2\xB7 " + image) + "}");
    EXPECT_EQ(read_file(bin() / "argv.log"),
              "[\"podman\", \"info\", \"--format\", \"{{.ServerVersion}}{{.Version.Version}}\"]\n"
              "[\"podman\", \"--version\"]\n");

    // A runtime that is installed but not running (this machine's /usr/bin may hold a podman too).
    fs::remove(bin() / "podman");
    std::ofstream(bin() / "info-fails") << "";
    use_path("");
    list = ok("ansible_engines");
    // The version and the detail are still filled in although the engine is unavailable; the
    // reason is what tells an installed but stopped runtime from one that is absent. Podman had to
    // be removed first, since it is preferred and the sentence would have named it.
    EXPECT_EQ(
        str(engine(list, "container")),
        R"({"kind":"container","available":false,"version":"docker version 4.3.1","reason":"docker is installed but not running. Start it and pick this engine again.","unofficial":false,"detail":)" +
            quoted("docker \xC2\xB7 " + image) + "}");
}

// ansible-core refuses to start without a UTF-8 locale; under a C or Latin-1 locale the machine's
// Ansible is still found and runs (with C.UTF-8), while a UTF-8 locale of the user's is kept.
TEST_F(AnsibleEngines, TheRealAnsibleIsUsableUnderAnyLocale) {
    if (!fs::exists("/usr/bin/ansible")) QUORV_SKIP_UNLESS_CI("ansible-core is not installed");
    // Three ways to a locale that is not UTF-8: LC_ALL as C, a Latin-1 LANG with no LC_ALL above
    // it, and LC_ALL under its other name, POSIX.
    for (const char* locale : {"LC_ALL=C", "LANG=en_US.ISO-8859-1", "LC_ALL=POSIX"}) {
        fs::create_directories(bin());
        // Set directly instead of through use_path(), which has no place for a third variable.
        state->slot<toolchain::ToolchainSlot>().env.reset(
            {"PATH=/usr/bin:/bin", "HOME=" + home.root().string(), locale});
        const json::value native = engine(ok("ansible_engines"), "native");
        EXPECT_TRUE(native.at("available").as_bool()) << locale << ": " << str(native);
    }
    // An LC_ALL that is set but empty counts as unset, so LANG decides, and it is UTF-8 here. The
    // environment must therefore be left alone: LC_ALL stays empty instead of becoming C.UTF-8,
    // which would overrule the user's German locale.
    process::Environment env{"LANG=de_DE.UTF-8", "LC_ALL="};
    ansible::prepare_ansible_environment(env);
    EXPECT_EQ(process::environment_value(env, "LC_ALL"), std::string());
    // LC_ALL outranks LANG, so the UTF-8 LANG does not help here.
    EXPECT_FALSE(ansible::has_utf8_locale({"LC_ALL=C", "LANG=de_DE.UTF-8"}));
    // LC_CTYPE alone is enough, and the spelling "utf8" without a hyphen counts too.
    EXPECT_TRUE(ansible::has_utf8_locale({"LC_CTYPE=C.utf8"}));
}

TEST_F(AnsibleEngines, ARemoteEngineNeedsALiveConnection) {
    EXPECT_EQ(rejected("ansible_remote_engine", R"({"connectionId":"nope"})"), "Connection not found: nope");
    // With the argument left out, the message need only name it; the rest of its wording is not
    // pinned.
    const std::string refused = rejected("ansible_remote_engine", "{}");
    EXPECT_NE(refused.find("connectionId"), std::string::npos) << refused;
}

TEST(AnsibleInventoryIni, TheRealAnsibleReadsEveryHostValueBackAsItWas) {
    if (!fs::exists("/usr/bin/ansible-inventory")) QUORV_SKIP_UNLESS_CI("ansible-core is not installed");
    // Each value holds something that an INI host line could misread: a space ends a value, "#"
    // starts a comment, and quotes and backslashes are taken up when the line is split into words.
    // The last value mixes them all, so that escaping one does not undo another.
    const std::vector<std::string> values = {
        "plain",
        "/home/a user/.ssh/id key",
        "-oProxyJump=j@b:2222",
        "say \"hi\"",
        "it's",
        "a#b",
        "C:\\keys\\one",
        "tab\there",
        "mixed '\"#\\ all",
    };
    // The alias "web" differs from the address, so the address has to travel as ansible_host; both
    // the address and the user hold characters that need quoting.
    ansible::AnsibleInventoryHost host{"web", "host with space", std::nullopt, "o'user", {}, {}};
    // The index ties each value to its variable: v3 is the text with double quotes and v5 is
    // "a#b". The same numbering is used when the listing is read back.
    for (std::size_t i = 0; i < values.size(); ++i) host.variables["v" + std::to_string(i)] = values[i];
    test::TempHome home;
    const fs::path ini = home.root() / "inventory.ini";
    const fs::path listed = home.root() / "listed.json";
    // The stream is a temporary and closes at the semicolon, so the file is complete before the
    // shell command reads it.
    std::ofstream(ini) << ansible::generate_inventory({host}, {});
    // "env -i" with the test's HOME keeps the developer's own Ansible settings out, and the "cd"
    // avoids an ansible.cfg in the folder the tests were started from. Standard error goes into
    // the same file, so a failed run prints Ansible's own message through the assertion.
    const std::string list =
        "cd " + home.root().string() + " && env -i PATH=/usr/bin:/bin HOME=" + home.root().string() +
        " /usr/bin/ansible-inventory -i inventory.ini --list > " + listed.string() + " 2>&1";
    ASSERT_EQ(std::system(list.c_str()), 0) << read_file(listed);
    const json::value read = json::parse(read_file(listed));
    // ansible-inventory --list puts the variables of each host under _meta.hostvars, keyed by the
    // inventory name and not by the address.
    const json::object& vars = read.at("_meta").at("hostvars").at("web").as_object();
    EXPECT_EQ(vars.at("ansible_host").as_string(), "host with space");
    EXPECT_EQ(vars.at("ansible_user").as_string(), "o'user");
    // as_string() throws when the value is not a string, so a text that Ansible had turned into a
    // number or a list fails here as surely as a changed one.
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(vars.at("v" + std::to_string(i)).as_string(), values[i]) << read_file(ini);
}

// Names that Ansible would read as a section, a comment, a range or garbage are refused with a
// sentence naming them; the names that pass are read back by the real Ansible as exactly the hosts
// and groups they were.
TEST(AnsibleInventoryIni, EveryAcceptedNameIsOneNameToTheRealAnsible) {
    if (!fs::exists("/usr/bin/ansible")) QUORV_SKIP_UNLESS_CI("ansible-core is not installed");
    using ansible::AnsibleInventoryGroup;
    using ansible::AnsibleInventoryHost;
    // Fills in just the name and the groups, so that in a refused row nothing else can be the
    // cause.
    const auto host = [](std::string name, std::vector<std::string> groups) {
        return AnsibleInventoryHost{std::move(name), std::nullopt,      std::nullopt,
                                    std::nullopt,    std::move(groups), {}};
    };
    // These two rules begin with a space because each is appended straight after the quoted name
    // in the expected sentence.
    const std::string host_rule =
        " is not one name to Ansible: it may not contain [ ] # ; quotes, backslashes or control characters";
    const std::string group_rule =
        " is not a group name to Ansible: use letters, digits, \"_\", \"-\" and \".\", not starting with "
        "\"-\" or \".\"";
    // One inventory that must be refused, with its fault in a host or in a group, and the full
    // sentence expected for it.
    struct Refused {
        std::vector<AnsibleInventoryHost> hosts;
        std::vector<AnsibleInventoryGroup> groups;
        std::string text;
    };
    const std::vector<Refused> refused = {
        {{host("[prod]", {}), host("db1", {})}, {}, "Inventory host name \"[prod]\"" + host_rule},
        {{host("#peer", {})}, {}, "Inventory host name \"#peer\"" + host_rule},
        {{host("x]y", {})}, {}, "Inventory host name \"x]y\"" + host_rule},
        {{host("a;b", {})}, {}, "Inventory host name \"a;b\"" + host_rule},
        {{host("esc\x1b[31m", {})}, {}, "Inventory host name \"esc\\u{1b}[31m\"" + host_rule},
        {{host(std::string("nul\0x", 5), {})}, {}, "Inventory host name \"nul\\u{0}x\"" + host_rule},
        {{host("web1", {"staging:children"})}, {}, "Inventory group name \"staging:children\"" + group_rule},
        {{}, {{"staging:children", {}, {}}}, "Inventory group name \"staging:children\"" + group_rule},
        {{}, {{"prod", {}, {"x]y"}}}, "Inventory group name \"x]y\"" + group_rule},
        {{host("web1", {"a,b"})}, {}, "Inventory group name \"a,b\"" + group_rule},
        {{host("web1", {"web*"})}, {}, "Inventory group name \"web*\"" + group_rule},
        {{host("web1", {"-x"})}, {}, "Inventory group name \"-x\"" + group_rule},
        {{host("web1", {"[x"})}, {}, "Inventory group name \"[x\"" + group_rule},
        {{AnsibleInventoryHost{"web1", "h\x1b]0;t\x07", std::nullopt, std::nullopt, {}, {}}},
         {},
         "Inventory values may not contain control characters: host web1"},
        {{},
         {{"web", {{"k", std::string("v\0w", 3)}}, {}}},
         "Inventory values may not contain control characters: group web"},
    };
    for (const Refused& r : refused) {
        const auto fault = ansible::inventory_line_break_fault(r.hosts, r.groups);
        // A result that holds a value is the fault's sentence, and an empty one means the
        // inventory may be written. The assertion comes before the dereference, and its text says
        // which row failed.
        ASSERT_TRUE(fault) << r.text;
        EXPECT_EQ(*fault, r.text);
    }

    // "db" and "web-servers.eu" have no group record of their own; they exist through a host's
    // list or another group's children, and the generator still has to produce groups that Ansible
    // knows.
    const std::vector<AnsibleInventoryHost> hosts = {host("web-1.example.com", {"web"}),
                                                     host("10.0.0.5", {"db", "web-servers.eu"}),
                                                     host("db_1", {"prod_2", "web"}), host("jump", {})};
    const std::vector<AnsibleInventoryGroup> groups = {{"web", {{"app_port", "8080"}}, {}},
                                                       {"prod_2", {}, {"db"}}};
    // The names below are meant to be acceptable, so this is checked before the generator is given
    // them.
    ASSERT_FALSE(ansible::inventory_line_break_fault(hosts, groups));
    test::TempHome home;
    std::ofstream(home.root() / "inventory.ini") << ansible::generate_inventory(hosts, groups);
    // Asks Ansible which hosts a pattern matches and returns their names in its order. Standard
    // error is dropped here, because warnings must not be mixed with the names that are parsed.
    const auto list_hosts = [&](const std::string& pattern) {
        const fs::path out = home.root() / "hosts.txt";
        const std::string command = "cd " + home.root().string() +
                                    " && env -i PATH=/usr/bin:/bin HOME=" + home.root().string() +
                                    " /usr/bin/ansible -i inventory.ini '" + pattern + "' --list-hosts > " +
                                    out.string() + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << pattern;
        std::vector<std::string> names;
        std::istringstream lines(read_file(out));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t start = line.find_first_not_of(' ');
            // The output is a heading such as "  hosts (2):" followed by indented names. Blank
            // lines and the heading are skipped, and the indent is cut, so "    db_1" becomes
            // "db_1".
            if (start == std::string::npos || line.find("hosts (") != std::string::npos) continue;
            names.push_back(line.substr(start));
        }
        return names;
    };
    EXPECT_EQ(list_hosts("web"), (std::vector<std::string>{"web-1.example.com", "db_1"}));
    EXPECT_EQ(list_hosts("db"), (std::vector<std::string>{"10.0.0.5"}));
    EXPECT_EQ(list_hosts("web-servers.eu"), (std::vector<std::string>{"10.0.0.5"}));
    EXPECT_EQ(list_hosts("prod_2"), (std::vector<std::string>{"db_1", "10.0.0.5"}));
    // A host without groups must stand before the first section; placed after one, it would belong
    // to that section's group.
    EXPECT_EQ(list_hosts("ungrouped"), (std::vector<std::string>{"jump"}));
    // Four hosts in all: those in two groups count once, and no line was split into an extra host.
    EXPECT_EQ(list_hosts("all").size(), 4U);
}

// Variables saved through the inventory command and written by the generator are read back by the
// real ansible-inventory as exactly the texts that were saved, on host lines and in ":vars"
// sections alike; a name Ansible would not take as a variable is refused, naming it, and nothing is
// stored.
TEST_F(AnsibleCommands, SavedVariablesAreReadBackByTheRealAnsibleExactly) {
    if (!fs::exists("/usr/bin/ansible-inventory")) QUORV_SKIP_UNLESS_CI("ansible-core is not installed");
    const std::string id = id_of(create("vars"));
    // Beyond quoting, this list covers texts that look like Python: Ansible evaluates INI values
    // as literals where it can, so an unprotected "[1, 2]" would come back as a list and "1+2j" as
    // a complex number. Template markers, outer spaces and a final backslash must come through
    // unchanged as well.
    const std::vector<std::string> values = {
        "plain",
        "two words",
        "say \"hi\"",
        "it's",
        "'single'",
        "\"double\"",
        "a#b ; c",
        "k=v=w",
        "C:\\keys\\one",
        "back\\",
        "\\'",
        "{{ inventory_hostname }}",
        "{% raw %}x",
        "gr\u00FC\u00DFe \u2603",
        " lead",
        "trail ",
        "  ",
        "",
        "[1, 2]",
        "x,y",
        "1+2j",
    };
    json::object host_vars, group_vars;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each text is saved twice, as h<i> on the host and as g_<i> on the group. A host line and
        // a ":vars" line are parsed by different rules, so one passing says nothing about the
        // other.
        host_vars["h" + std::to_string(i)] = values[i];
        group_vars["g_" + std::to_string(i)] = values[i];
    }
    host_vars["port_number"] = "8080";
    // web1 belongs to the group web, so its listing at the end holds both its own variables and
    // the group's.
    const json::array hosts{json::object{{"name", "web1"},
                                         {"ansibleHost", "h'o\"st#x"},
                                         {"ansibleUser", "o'user"},
                                         {"groups", json::array{"web"}},
                                         {"variables", host_vars}}};
    const json::array groups{
        json::object{{"name", "web"}, {"variables", group_vars}, {"children", json::array{}}}};
    const json::object update{{"projectId", id}, {"hosts", hosts}, {"groups", groups}};
    ok("ansible_update_inventory", json::serialize(update));
    // pid() leaves the JSON object open so that more fields can follow; the brace closes it. The
    // text is kept to compare against after the refusals.
    const std::string text = std::string(ok("ansible_generate_inventory", pid(id) + "}").as_string());

    // Names that are not Ansible variable names, on a host and on a group: refused, nothing stored.
    const std::string rule =
        " is not a variable name to Ansible: use letters, digits and \"_\", not starting with a digit";
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"a#b", "a#b"},           {"x\"y", "x\"y"},  {"q'r", "q'r"},
        {"v\\w", "v\\w"},         {"1st", "1st"},    {"", ""},
        {"a-b", "a-b"},           {"a b", "a b"},    {"a=b", "a=b"},
        {"\xC3\xA4", "\xC3\xA4"}, {"x\ny", "x\\ny"}, {"x\x1b[1m", "x\\u{1b}[1m"},
    };
    for (const auto& [bad, shown] : refused) {
        // A copy of the update that was accepted above, with one bad variable put in, so the name
        // is the sole reason for a refusal.
        json::object on_host = update;
        json::object one_host = hosts[0].as_object();
        one_host["variables"] = json::object{{bad, "1"}};
        on_host["hosts"] = json::array{one_host};
        const auto refusal = [&](const char* owner) {
            std::string text = "Inventory variable name \"";
            text += shown;
            text += "\" of ";
            text += owner;
            text += rule;
            return text;
        };
        EXPECT_EQ(rejected("ansible_update_inventory", json::serialize(on_host)), refusal("host web1"))
            << bad;
        json::object on_group = update;
        on_group["groups"] =
            json::array{json::object{{"name", "web"}, {"variables", json::object{{bad, "1"}}}}};
        EXPECT_EQ(rejected("ansible_update_inventory", json::serialize(on_group)), refusal("group web"))
            << bad;
    }
    // Twelve names tried on a host and on a group make 24 refused updates, and the generated text
    // is still the one from before them.
    EXPECT_EQ(ok("ansible_generate_inventory", pid(id) + "}").as_string(), text);

    // The command writes the text to inventory.ini in the project's folder, which is where the
    // listing below reads it.
    ok("ansible_write_inventory", json::serialize(json::object{{"projectId", id}, {"content", text}}));
    const fs::path listed = home.root() / "listed.json";
    const std::string list =
        "cd '" + folder("vars").string() + "' && env -i PATH=/usr/bin:/bin HOME='" + home.root().string() +
        "' /usr/bin/ansible-inventory -i inventory.ini --list > '" + listed.string() + "' 2>&1";
    ASSERT_EQ(std::system(list.c_str()), 0) << read_file(listed) << text;
    const json::value read = json::parse(read_file(listed));
    const json::object& vars = read.at("_meta").at("hostvars").at("web1").as_object();
    EXPECT_EQ(vars.at("ansible_host"), json::value("h'o\"st#x")) << text;
    EXPECT_EQ(vars.at("ansible_user"), json::value("o'user")) << text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Comparing JSON values compares their type too, so a number or a list with the same look
        // as the saved text would not pass.
        EXPECT_EQ(vars.at("h" + std::to_string(i)), json::value(values[i])) << text;
        EXPECT_EQ(vars.at("g_" + std::to_string(i)), json::value(values[i])) << text;
    }
    // A bare number is left for Ansible to type, as in any INI inventory.
    EXPECT_EQ(vars.at("port_number"), json::value(8080)) << text;
    // Every text appears twice, and the three others are ansible_host, ansible_user and
    // port_number: 2 * 21 + 3 = 45. An extra entry would mean that some value had been split into
    // a second variable.
    EXPECT_EQ(vars.size(), 2 * values.size() + 3) << read_file(listed);
}

TEST(AnsibleVaultView, DecryptsWithTheProjectPasswordAndLeavesNoPasswordFile) {
    if (!fs::exists("/usr/bin/ansible-vault")) QUORV_SKIP_UNLESS_CI("ansible-core is not installed");
    test::TempHome home;
    const fs::path project = home.root() / "project";
    const fs::path data = home.root() / "data";
    fs::create_directories(project / "group_vars");
    fs::create_directories(data);
    std::ofstream(project / "group_vars" / "secret.yml") << "db_password: hunter2\n";
    // The line end does not become part of the password: Ansible strips it from a password file,
    // so the same words without it decrypt the file below.
    std::ofstream(home.root() / "pass") << "s3cret pass\n";
    const std::string encrypt =
        "cd " + project.string() + " && env -i PATH=/usr/bin:/bin HOME=" + home.root().string() +
        " /usr/bin/ansible-vault encrypt group_vars/secret.yml --vault-password-file " +
        (home.root() / "pass").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(encrypt.c_str()), 0);
    // Makes sure the file really is encrypted; otherwise a view that merely returned the file's
    // content would pass.
    ASSERT_TRUE(read_file(project / "group_vars" / "secret.yml").starts_with("$ANSIBLE_VAULT;1.1;AES256"));

    toolchain::ToolEnvironment env({"PATH=/usr/bin:/bin", "HOME=" + home.root().string()});
    runtime::Runtime rt{2, 2};
    // The function is called without the command layer; block_on() runs the task to its end and
    // hands back its result.
    Result<std::string> shown = rt.block_on(
        ansible::view_vault_decrypted(env, data, project.string(), "group_vars/secret.yml", "s3cret pass"));
    ASSERT_TRUE(shown.ok()) << shown.message();
    EXPECT_EQ(*shown, "db_password: hunter2\n");
    // The tmp folder stays after the call, but the password file that was in it is gone.
    EXPECT_TRUE(fs::is_empty(data / "tmp"));
    // The folder is the owner's alone, so other users cannot even list the names in it. The mask
    // leaves just the nine permission bits to compare.
    EXPECT_EQ(fs::status(data / "tmp").permissions() & fs::perms::all, fs::perms::owner_all);

    Result<std::string> wrong = rt.block_on(
        ansible::view_vault_decrypted(env, data, project.string(), "group_vars/secret.yml", "wrong"));
    ASSERT_FALSE(wrong.ok());
    EXPECT_TRUE(wrong.message().starts_with("Failed to read vault file: ")) << wrong.message();
    EXPECT_NE(wrong.message().find("Decryption failed"), std::string::npos) << wrong.message();
    // The password file is removed on the failing path as well.
    EXPECT_TRUE(fs::is_empty(data / "tmp"));
    // "../pass" names a file that does exist, one level above the project, and the call still ends
    // in an error with the usual opening.
    Result<std::string> outside =
        rt.block_on(ansible::view_vault_decrypted(env, data, project.string(), "../pass", "s3cret pass"));
    EXPECT_TRUE(outside.message().starts_with("Failed to read vault file: ")) << outside.message();
}

TEST(AnsibleVaultView, ThePasswordFileIsPrivateAndGoesWithItsOwner) {
    test::TempHome home;
    fs::path kept;
    {
        // The returned object owns the file, and its destructor deletes it. The inner block ends
        // that ownership at a known point, and the path is copied out so it can be checked
        // afterwards.
        Result<ansible::StagedPasswordFile> staged = ansible::stage_password_file(home.root(), "pw");
        ASSERT_TRUE(staged.ok()) << staged.message();
        kept = staged->path();
        // The password is written as given, with no line end added.
        EXPECT_EQ(read_file(kept), "pw");
        EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(kept.parent_path(), home.root() / "tmp");
    }
    EXPECT_FALSE(fs::exists(kept));
    // A "tmp" that is a link to somewhere else is refused.
    test::TempHome other;
    fs::create_directories(other.root() / "target");
    fs::create_directories(other.root() / "data");
    fs::create_symlink(other.root() / "target", other.root() / "data" / "tmp");
    // Following the link would write the password into a folder of someone else's choosing. The
    // call fails, and the check after it shows that nothing was created in the link's target
    // before it did.
    EXPECT_FALSE(ansible::stage_password_file(other.root() / "data", "pw").ok());
    EXPECT_TRUE(fs::is_empty(other.root() / "target"));
}

}  // namespace
}  // namespace quorv::ansible_test
