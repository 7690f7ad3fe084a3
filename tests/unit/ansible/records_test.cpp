/*
 * Feeds JSON texts to from_json for each Ansible record type, writes the results back with
 * to_json, and compares the written text or the wording of the refusal. The host and target tests
 * loop over tables in which one column decides whether a text must be read or refused; the others
 * check single texts directly. Written output is compared mostly as a whole string, so key order
 * and the keys written for absent values are part of what is fixed here. Refusals are matched
 * mostly by a part of their message, which leaves room for position details at its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ansible/records.hpp"
#include "records/records.hpp"

namespace quorv::ansible {
namespace {

using records::from_json;
using records::to_json;

// Reading and writing are not mirror images: a host may leave out everything but its name, while
// the written form carries all six keys in one fixed order. Absent optional values come out as
// null, and absent lists and maps as [] and {}.
TEST(AnsibleRecords, HostsReadStrictlyAndWriteEveryKey) {
    struct Case {
        const char* json;
        const char* written;  // empty: refused with `error`
        // Searched for anywhere in the message, so a case can give just a part such as `expected
        // u16`. Not looked at when `written` is filled.
        const char* error;
    };
    // The port cases sit around the u16 range: 65535 is read, 70000 and -1 are refused, and so is
    // 22.0, although its value is whole. An unknown key such as `other` is dropped, and variables
    // given as b, a are written as a, b. A host may also be an array taken by position: five
    // elements leave the variables at {}, none fails because the name is required, and seven are
    // too many. A null is accepted for the port but not for groups or variables.
    const std::vector<Case> cases = {
        {R"({"name":"web1"})",
         R"({"name":"web1","ansibleHost":null,"ansiblePort":null,"ansibleUser":null,"groups":[],"variables":{}})",
         ""},
        {R"({"name":"w","ansiblePort":65535,"ansibleHost":"","other":1,"variables":{"b":"2","a":"1"}})",
         R"({"name":"w","ansibleHost":"","ansiblePort":65535,"ansibleUser":null,"groups":[],"variables":{"a":"1","b":"2"}})",
         ""},
        {R"({"name":"w","ansiblePort":null})",
         R"({"name":"w","ansibleHost":null,"ansiblePort":null,"ansibleUser":null,"groups":[],"variables":{}})",
         ""},
        {R"(["db",null,22,"root",["a"]])",
         R"({"name":"db","ansibleHost":null,"ansiblePort":22,"ansibleUser":"root","groups":["a"],"variables":{}})",
         ""},
        {R"({"name":"w","ansiblePort":70000})", "", "invalid value: integer `70000`, expected u16"},
        {R"({"name":"w","ansiblePort":-1})", "", "invalid value: integer `-1`, expected u16"},
        {R"({"name":"w","ansiblePort":22.5})", "", "expected u16"},
        {R"({"name":"w","ansiblePort":22.0})", "", "expected u16"},
        {R"({"name":"w","ansiblePort":"22"})", "", "invalid type: string \"22\", expected u16"},
        {R"({"ansibleHost":"x"})", "", "missing field `name`"},
        {R"({"name":"a","name":"b"})", "", "duplicate field `name`"},
        {R"({"name":"w","groups":null})", "", "invalid type: null, expected a sequence"},
        {R"({"name":"w","variables":null})", "", "invalid type: null, expected a map"},
        {R"({"name":"w","variables":{"a":1}})", "", "expected a string"},
        {R"({"name":1})", "", "invalid type"},
        {R"([])", "", "invalid length 0, expected struct AnsibleInventoryHost with 6 elements"},
        {R"(["a",null,null,null,[],{},1])", "", "invalid length 7, expected fewer elements in array"},
        {R"("web")", "", "expected struct AnsibleInventoryHost"},
    };
    // Each case parses its text afresh; the text is added to every failure message because the
    // loop gives no other hint which case failed.
    for (const Case& c : cases) {
        Result<AnsibleInventoryHost> host = from_json<AnsibleInventoryHost>(c.json);
        // Looks at the first character of `written`: for an empty literal that is the terminating
        // zero, which sends the case to the refusal branch.
        if (*c.written) {
            // Must be an ASSERT, since the next line dereferences the host. It ends the whole
            // test, so later cases are then not tried.
            ASSERT_TRUE(host.ok()) << c.json << ": " << host.message();
            EXPECT_EQ(to_json(*host), c.written) << c.json;
        } else {
            ASSERT_FALSE(host.ok()) << c.json;
            EXPECT_NE(host.message().find(c.error), std::string::npos) << c.json << ": " << host.message();
        }
    }
}

// Variables come before children both in the written object and in the positional form, so
// changing the order of the fields changes both.
TEST(AnsibleRecords, GroupsWriteVariablesBeforeChildren) {
    EXPECT_EQ(to_json(*from_json<AnsibleInventoryGroup>(R"(["web"])")),
              R"({"name":"web","variables":{},"children":[]})");
    // The keys are given in the order children, name, variables; the output shows that the order
    // read has no influence on the order written.
    EXPECT_EQ(
        to_json(*from_json<AnsibleInventoryGroup>(R"({"children":["a"],"name":"p","variables":{"k":"v"}})")),
        R"({"name":"p","variables":{"k":"v"},"children":["a"]})");
    // Leaving children out gives an empty list, as the first check shows, but an explicit null is
    // an error.
    EXPECT_NE(from_json<AnsibleInventoryGroup>(R"({"name":"p","children":null})")
                  .message()
                  .find("invalid type: null, expected a sequence"),
              std::string::npos);
    EXPECT_NE(from_json<AnsibleInventoryGroup>("[]").message().find(
                  "invalid length 0, expected struct AnsibleInventoryGroup with 3 elements"),
              std::string::npos);
}

TEST(AnsibleRecords, ProjectsDefaultTheirListsAndWriteThePasswordAsNull) {
    // Leaves out both inventory lists and the vault password and adds an unknown key, so one text
    // covers the defaults and the dropped key.
    const char* stored =
        R"({"id":"i","name":"n","path":"/p","description":"","createdAt":"2024-01-01T00:00:00Z","lastOpenedAt":"2024-01-02T00:00:00Z","extra":true})";
    Result<AnsibleProject> project = from_json<AnsibleProject>(stored);
    ASSERT_TRUE(project.ok()) << project.message();
    EXPECT_EQ(
        to_json(*project),
        R"({"id":"i","name":"n","path":"/p","description":"","createdAt":"2024-01-01T00:00:00Z","lastOpenedAt":"2024-01-02T00:00:00Z","inventoryHosts":[],"inventoryGroups":[],"vaultPassword":null})");
    // Here the path is absent. Unlike the inventory lists, it has no default.
    EXPECT_FALSE(from_json<AnsibleProject>(
                     R"({"id":"i","name":"n","description":"","createdAt":"","lastOpenedAt":""})")
                     .ok());
    EXPECT_FALSE(
        from_json<AnsibleProject>(
            R"({"id":"i","name":"n","path":"","description":"","createdAt":"","lastOpenedAt":"","inventoryHosts":null})")
            .ok());
    // A complete project followed by further text is refused as a whole; the reader does not stop
    // quietly at the closing brace.
    EXPECT_FALSE(from_json<AnsibleProject>(std::string(stored) + " x").ok());
    // Characters beyond ASCII are written as they are.
    AnsibleProject named = *project;
    named.name = "Läufer";
    EXPECT_NE(to_json(named).find(R"("name":"Läufer")"), std::string::npos);
}

TEST(AnsibleRecords, TargetsAreTaggedInLowerCase) {
    struct Case {
        const char* json;
        bool reads;
        const char* error;
    };
    // The check after the loop picks the ssh case by its index 3, so a new case must go below it
    // or that index must change too.
    const std::vector<Case> cases = {
        {R"({"type":"local"})", true, ""},
        {R"({"type":"wsl"})", true, ""},
        {R"({"type":"container"})", true, ""},
        {R"({"type":"ssh","connection_id":"c1"})", true, ""},
        {R"({"type":"ssh"})", false, "missing field `connection_id`"},
        {R"({"type":"Ssh","connection_id":"c1"})", false,
         "unknown variant `Ssh`, expected one of `local`, `wsl`, `container`, `ssh`"},
        {R"({"connection_id":"c1"})", false, "missing field `type`"},
    };
    for (const Case& c : cases) {
        Result<AnsibleExecutionTarget> target = from_json<AnsibleExecutionTarget>(c.json);
        EXPECT_EQ(target.ok(), c.reads) << c.json;
        // The message is read only for a refused text; a target that was read has no error to
        // compare.
        if (!c.reads) {
            EXPECT_NE(target.message().find(c.error), std::string::npos)
                << c.json << ": " << target.message();
        }
    }
    // std::get throws if the target holds another alternative, so this line checks the chosen
    // variant as well as the id inside it.
    EXPECT_EQ(std::get<AnsibleExecutionTarget::Ssh>(from_json<AnsibleExecutionTarget>(cases[3].json)->value)
                  .connection_id,
              "c1");
}

TEST(AnsibleRecords, CommandsAreTheTwelveNames) {
    EXPECT_EQ(*from_json<AnsibleCommand>(R"("adHoc")"), AnsibleCommand::adHoc);
    EXPECT_EQ(*from_json<AnsibleCommand>(R"("syntaxCheck")"), AnsibleCommand::syntaxCheck);
    // Compared as a whole, which fixes the order of the names and the position. The text with its
    // two quotes is 7 characters long, so the error is reported at the closing quote, column 7.
    EXPECT_EQ(from_json<AnsibleCommand>(R"("adhoc")").message(),
              "unknown variant `adhoc`, expected one of `playbook`, `adHoc`, `galaxyRoleInstall`, "
              "`galaxyRoleList`, "
              "`galaxyRoleRemove`, `galaxyCollectionInstall`, `galaxyCollectionList`, `vaultEncrypt`, "
              "`vaultDecrypt`, "
              "`vaultView`, `inventory`, `syntaxCheck` at line 1 column 7");
    // A null playbook and an absent list of extra arguments are both accepted: the first reads as
    // no value, the second as an empty list.
    Result<AnsibleCommandRequest> request = from_json<AnsibleCommandRequest>(
        R"({"projectId":"p","command":"playbook","target":{"type":"local"},"playbook":null})");
    ASSERT_TRUE(request.ok()) << request.message();
    EXPECT_FALSE(request->playbook);
    EXPECT_TRUE(request->extraArgs.empty());
}

// A default-made status is written with its unset texts as null instead of leaving the keys out.
TEST(AnsibleRecords, EnginesAndGalaxyItemsWriteEveryKey) {
    EXPECT_EQ(
        to_json(AnsibleEngineStatus{}),
        R"({"kind":"native","available":false,"version":null,"reason":null,"unofficial":false,"detail":null})");
    EXPECT_EQ(to_json(GalaxyItem{"community.general", std::nullopt}),
              R"({"name":"community.general","version":null})");
}

}  // namespace
}  // namespace quorv::ansible
