// The one-shot commands on this machine: state, outputs, workspaces, formatting, the saved plan,
// provider schemas and their form fields, the dependency graph, and the executables' commands
// (status, pin, removal, installation from the loopback release feed).
#include <boost/json/parse.hpp>

#include <filesystem>

#include "peers/release_feed.hpp"
#include "tofu_fixture.hpp"
#include "toolchain/slot.hpp"

namespace quorv::ipc::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// The steps build on one another: there is no state before the approved apply, and a workspace can
// be deleted only once another one is selected.
TEST_F(TofuRuns, StateOutputsAndWorkspaces) {
    put_on_path("tofu");
    const json::object here{{"projectId", project()}, {"target", local()}};
    // A tool that fails turns into a refusal holding the exit code and the tool's own error text,
    // line end included.
    EXPECT_EQ(rejected("tofu_state_list_resources", here),
              "Command failed (exit 1): Error: No state file was found!\n");
    finished(run_here("apply", true));
    EXPECT_EQ(ok("tofu_state_list_resources", here), json::parse(R"(["null_resource.web"])"));
    // A sensitive output comes back with its real value and is only marked by the flag, so whoever
    // shows the list has to hide it.
    EXPECT_EQ(ok("tofu_get_output_values", here),
              json::parse(R"([{"name":"address","value":"10.0.0.1","outputType":"string","sensitive":false},
                              {"name":"password","value":"s3cret","outputType":"string","sensitive":true}])"));

    json::object ws = here;
    // The space in the name checks that it reaches the tool as a single argument, which the
    // recorded argv at the delete confirms.
    ws["name"] = "my staging";
    EXPECT_TRUE(ok("tofu_workspace_new", ws).is_null());
    // Creating a workspace also selects it, which is why the delete that follows is refused.
    EXPECT_EQ(ok("tofu_workspace_list", here),
              json::parse(R"({"workspaces":["default","my staging"],"current":"my staging"})"));
    EXPECT_EQ(rejected("tofu_workspace_delete", ws),
              "Command failed (exit 1): Error: Workspace \"my staging\" cannot be deleted\n");
    // Moving to default first is what makes the second delete succeed.
    ws["name"] = "default";
    EXPECT_TRUE(ok("tofu_workspace_select", ws).is_null());
    ws["name"] = "my staging";
    EXPECT_TRUE(ok("tofu_workspace_delete", ws).is_null());
    EXPECT_EQ(argv_of(calls().back()),
              (std::vector<std::string>{"workspace", "delete", "-force", "my staging"}));
    EXPECT_EQ(rejected("tofu_workspace_list", {{"projectId", "nope"}, {"target", local()}}),
              "Project not found");
}

TEST_F(TofuRuns, FormattingListsTheFiles) {
    put_on_path("tofu");
    // The same object is sent again and again with one key changed, so each difference in the
    // answers comes from that key or from the files on disk.
    json::object fmt{{"projectId", project()}, {"target", local()}, {"checkOnly", true}};
    EXPECT_EQ(ok("tofu_fmt", fmt), json::parse(R"({"success":true,"changedFiles":[],"error":null})"));
    write(folder() / ".fake-tofu-unformatted", "main.tf\nvars.tf\n");
    // A check that finds unformatted files is still a success: the files are the result, and error
    // stays null.
    EXPECT_EQ(ok("tofu_fmt", fmt),
              json::parse(R"({"success":true,"changedFiles":["main.tf","vars.tf"],"error":null})"));
    EXPECT_EQ(argv_of(calls().back()), (std::vector<std::string>{"fmt", "-check", "-list=true"}));
    // Without checkOnly the -check flag is dropped, so the tool rewrites the files and lists those
    // it changed.
    fmt["checkOnly"] = false;
    EXPECT_EQ(ok("tofu_fmt", fmt).at("success"), true);
    EXPECT_EQ(argv_of(calls().back()), (std::vector<std::string>{"fmt", "-list=true"}));
    // Formatting reports its failures inside a normal answer, with success false and the reason in
    // error. The call is not rejected as the other one-shots are, so callers have to look at
    // success.
    fmt["target"] = over("nope");
    EXPECT_EQ(ok("tofu_fmt", fmt),
              json::parse(R"({"success":false,"changedFiles":[],"error":"Connection not found: nope"})"));
    // The executable is removed midway, so this call has to notice that the tool is gone and
    // cannot rely on the earlier lookup.
    fs::remove(bin() / "tofu");
    fmt["target"] = local();
    EXPECT_EQ(ok("tofu_fmt", fmt),
              json::parse(R"({"success":false,"changedFiles":[],"error":"OpenTofu CLI not found"})"));
}

TEST_F(TofuRuns, TheSavedPlanShownAndDiscarded) {
    put_on_path("tofu");
    const json::object here{{"projectId", project()}, {"target", local()}};
    EXPECT_EQ(rejected("tofu_show_plan_json", here),
              "Command failed (exit 1): Error: Failed to read the given file as a state or plan file\n");
    // Discarding answers whether there was a plan to remove: false here, true after the plan run,
    // then false again. A second discard is therefore no error.
    EXPECT_EQ(ok("tofu_discard_plan", {{"projectId", project()}}), false);
    finished(run_here("plan"));
    const json::value summary = ok("tofu_show_plan_json", here);
    EXPECT_EQ(summary.at("hasChanges"), true);
    // The summary gives a single action word for each change, for resources and outputs alike.
    EXPECT_EQ(summary.at("resourceChanges").at(0).at("action"), json::value("create"));
    EXPECT_EQ(summary.at("outputChanges"), json::parse(R"([{"name":"address","action":"create"}])"));
    EXPECT_EQ(ok("tofu_discard_plan", {{"projectId", project()}}), true);
    EXPECT_EQ(ok("tofu_discard_plan", {{"projectId", project()}}), false);
    EXPECT_FALSE(fs::exists(folder() / ".quorv-plan"));
}

TEST_F(TofuRuns, SchemasAreKeptAndGiveTheFormFields) {
    put_on_path("tofu");
    const std::string id = project();
    // Nothing has been fetched yet, which is answered with null and not with a refusal.
    EXPECT_TRUE(ok("tofu_get_cached_schema", {{"projectId", id}}).is_null());
    // Without a fetched schema the fields come from the built-in catalogue. The answer is kept to
    // show that a later fetch does not change it.
    const json::value catalogue =
        ok("tofu_get_schema_resource_fields", {{"projectId", id}, {"resourceType", "aws_instance"}});
    EXPECT_FALSE(catalogue.as_array().empty());
    const json::value fetched = ok("tofu_fetch_schema", {{"projectId", id}, {"target", local()}});
    EXPECT_EQ(fetched.at(0).at("source"), json::value("registry.opentofu.org/hashicorp/null"));
    // The fetched schema is kept, so this answer comes without a target to run the tool on.
    EXPECT_EQ(ok("tofu_get_cached_schema", {{"projectId", id}}), fetched);
    // This type is described by the fetched schema: the attribute's name serves as the label too,
    // and its description becomes the help text.
    EXPECT_EQ(ok("tofu_get_schema_resource_fields", {{"projectId", id}, {"resourceType", "null_resource"}}),
              json::parse(R"([{"name":"triggers","label":"triggers","fieldType":"string","required":false,
                               "defaultValue":null,"options":[],"helpText":"Values that replace it"}])"));
    // The fetch did not bring this type's provider, so the catalogue still answers for it.
    EXPECT_EQ(ok("tofu_get_schema_resource_fields", {{"projectId", id}, {"resourceType", "aws_instance"}}),
              catalogue);
    // A type known to neither source gives an empty list, not an error.
    EXPECT_EQ(ok("tofu_get_schema_resource_fields", {{"projectId", id}, {"resourceType", "nothing_here"}}),
              json::array{});
}

// No executable is put on PATH: the graph is worked out from the stored resources alone.
TEST_F(TofuRuns, TheDependencyGraphOfTheProjectsResources) {
    const std::string id = project();
    EXPECT_EQ(ok("tofu_get_dependency_graph", {{"projectId", id}}),
              json::parse(R"({"nodes":[],"edges":[]})"));
    // The field vpc_id of b holds "aws_vpc.main.id", which names a by type and logical name. That
    // gives one edge from b to a, labelled with the field, and places b a row lower, at y 160
    // against 0.
    const json::value resources = json::parse(R"([
        {"id":"a","resourceType":"aws_vpc","logicalName":"main","providerId":"aws","fields":{"cidr_block":"10.0.0.0/16"}},
        {"id":"b","resourceType":"aws_subnet","logicalName":"one","providerId":"aws","fields":{"vpc_id":"aws_vpc.main.id"}}])");
    ok("tofu_update_resources", {{"projectId", id}, {"resources", resources}});
    EXPECT_EQ(ok("tofu_get_dependency_graph", {{"projectId", id}}), json::parse(R"({
        "nodes":[{"id":"a","label":"aws_vpc.main","resourceType":"aws_vpc","providerId":"aws","x":0.0,"y":0.0},
                 {"id":"b","label":"aws_subnet.one","resourceType":"aws_subnet","providerId":"aws","x":0.0,"y":160.0}],
        "edges":[{"fromId":"b","toId":"a","label":"vpc_id"}]})"));
    EXPECT_EQ(rejected("tofu_get_dependency_graph", {{"projectId", "nope"}}), "Project not found");
}

TEST_F(TofuRuns, ExecutablesPinnedRemovedAndInstalled) {
    // Only 1.8.0 can be downloaded and nothing is put on PATH, so resolved stays null until the
    // installation below.
    testpeers::ReleaseFeedPeer feed(dir.path() / "feed", {"1.8.0"});
    ASSERT_TRUE(feed.started());
    state->slot<toolchain::ToolchainSlot>().feed =
        std::make_shared<const toolchain::ReleaseFeed>(toolchain::FeedOptions{
            feed.base(), feed.downloads(), "Quorv (https://example.test/quorv)", feed.ca()});
    const std::string id = project();
    // The blanks and the v are taken off before the pin is written, so "  v1.7.0  " is kept as
    // 1.7.0. A version that is not installed can be pinned; resolved is then null.
    EXPECT_EQ(
        ok("tofu_binary_pin", {{"projectId", id}, {"version", "  v1.7.0  "}}),
        json::parse(
            R"({"resolved":null,"installed":[],"pinned":"1.7.0","pinSource":".opentofu-version","pathAvailable":false})"));
    EXPECT_EQ(rejected("tofu_binary_pin", {{"projectId", "nope"}, {"version", "1.7.0"}}),
              "Project not found");
    // An unknown project is no error for the status: the answer is the same as without a project.
    EXPECT_EQ(ok("tofu_binary_status", {{"projectId", "nope"}}), ok("tofu_binary_status", {}));

    // More than one leading v is dropped, and the answer is the plain version.
    EXPECT_EQ(ok("tofu_binary_install", {{"version", "vv1.8.0"}}), json::value("1.8.0"));
    const auto events = shell->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "toolchain-install-tofu");
    // The last event closes the installation and carries the installed version as its message.
    EXPECT_EQ(json::parse(events.back().payload),
              json::parse(R"({"tool":"tofu","message":"1.8.0","done":true,"success":true})"));
    const fs::path exe = state->data_dir() / "tools" / "opentofu" / "1.8.0" / "tofu";
    // A null version removes the pin along with its file. With no pin in the way, the managed
    // 1.8.0 becomes the resolved executable.
    EXPECT_EQ(
        ok("tofu_binary_pin", {{"projectId", id}, {"version", nullptr}}),
        json::parse(
            R"({"resolved":{"path":")" + exe.string() +
            R"(","version":"1.8.0","source":"managed"},"installed":["1.8.0"],"pinned":null,"pinSource":null,"pathAvailable":false})"));
    EXPECT_FALSE(fs::exists(folder() / ".opentofu-version"));

    // Only the exact name of an installed version is accepted. Joined to the tools folder, ".."
    // and "1.8.0/.." would point at directories above the version's own, so they get the same
    // refusal as a version that is not there.
    for (const char* bad : {"1.9.0", "..", "1.8.0/.."})
        EXPECT_EQ(rejected("tofu_binary_remove", {{"version", bad}}),
                  std::string("OpenTofu ") + bad + " is not installed");
    EXPECT_TRUE(ok("tofu_binary_remove", {{"version", "1.8.0"}}).is_null());
    EXPECT_FALSE(fs::exists(exe));
    // The feed has no such release, and its HTTP status is passed on in the refusal.
    EXPECT_EQ(rejected("tofu_binary_install", {{"version", "6.6.6"}}),
              "No such release asset (HTTP 404 Not Found)");
}

}  // namespace
}  // namespace quorv::ipc::testing
