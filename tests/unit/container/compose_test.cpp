// Compose projects grouped from container labels, the compose command line with its quoting, and
// the request lines of container actions and removals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/compose_actions.hpp"
#include "container/compose_projects.hpp"
#include "container/engine_actions.hpp"

namespace quorv::container {
namespace {

using records::ComposeAction;
using records::ContainerAction;

TEST(ComposeProjects, GroupsByProjectLabelInByteOrderWithFirstFoldersAndFiles) {
    // The first shop container has no folder, and its file list is only blanks and commas, so it
    // supplies neither. The second one supplies both, and the different values of the third must
    // then be ignored.
    const auto members = parse_compose_members(R"([
      {"State":"running","Labels":{"com.docker.compose.project":"shop","com.docker.compose.service":"web",
        "com.docker.compose.project.config_files":" , ,"}},
      {"State":"exited","Labels":{"com.docker.compose.project":"shop","com.docker.compose.service":"db",
        "com.docker.compose.project.working_dir":"/srv/shop",
        "com.docker.compose.project.config_files":" /srv/shop/a.yml ,, /srv/shop/b.yml "}},
      {"State":"running","Labels":{"com.docker.compose.project":"shop","com.docker.compose.service":"web",
        "com.docker.compose.project.working_dir":"/elsewhere",
        "com.docker.compose.project.config_files":"/elsewhere/c.yml"}},
      {"State":"running","Labels":{"com.docker.compose.service":"orphan"}},
      {"Labels":null},
      {"State":"exited","Labels":{"com.docker.compose.project":"Zeta"}},
      {"Labels":{"com.docker.compose.project":""}}
    ])");
    ASSERT_TRUE(members.ok()) << members.message();
    const auto projects = group_compose_projects(*members);
    // Seven containers give three projects: the orphan service and the container with null labels
    // have no project label and are left out. The check must stop the test here, since the lines
    // below index the list.
    ASSERT_EQ(projects.size(), 3U);
    EXPECT_EQ(projects[0].name, "");  // an empty project label is a project of that name
    EXPECT_EQ(projects[0].total, 1U);
    EXPECT_EQ(projects[0].running, 0U);   // no state is not running
    EXPECT_EQ(projects[1].name, "Zeta");  // upper case before lower case
    EXPECT_EQ(projects[1].workingDir, std::nullopt);
    EXPECT_TRUE(projects[1].services.empty());
    const ComposeProject& shop = projects[2];
    EXPECT_EQ(shop.name, "shop");
    EXPECT_EQ(shop.workingDir, "/srv/shop");
    // The label is split at commas, each piece is trimmed and empty pieces are dropped, so the
    // doubled comma adds no file.
    EXPECT_EQ(shop.configFiles, (std::vector<std::string>{"/srv/shop/a.yml", "/srv/shop/b.yml"}));
    // The services are sorted: web is met first in the answer, yet db leads.
    EXPECT_EQ(shop.services, (std::vector<std::string>{"db", "web"}));  // a scaled service once
    // Both web containers count here although their service is listed once, because the counts are
    // per container.
    EXPECT_EQ(shop.running, 2U);
    EXPECT_EQ(shop.total, 3U);
}

// One bad element refuses the whole answer. Null labels pass in the grouping test, but an empty
// array in their place is an error, and a numeric State is refused even on a container without
// labels.
TEST(ComposeProjects, AnswersOfTheWrongShapeAreRefusedWhole) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "The engine's answer could not be read: "},
        {R"({"a":1})", "The engine's answer could not be read: `the container list` is not a list"},
        {R"([{"Labels":[]}])", "The engine's answer could not be read: `Labels` is not a map"},
        {R"([{"Labels":{"com.docker.compose.project":1}}])",
         "The engine's answer could not be read: `com.docker.compose.project` is not a string"},
        {R"([{"State":2}])", "The engine's answer could not be read: `State` is not a string"},
    };
    for (const auto& [answer, start] : cases) {
        const auto parsed = parse_compose_members(answer);
        ASSERT_FALSE(parsed.ok()) << answer;
        // Only the beginning is compared, since for text that is not JSON the parser's own
        // explanation follows the fixed sentence.
        EXPECT_EQ(parsed.message().substr(0, start.size()), start) << answer;
    }
    // An empty list is a valid answer and gives no projects, so the result is used here without a
    // check.
    EXPECT_TRUE(group_compose_projects(*parse_compose_members("[]")).empty());
}

TEST(ComposeCommandLine, QuotesNamesFoldersAndFilesAndWritesTheActionBare) {
    ComposeProject shop;
    shop.name = "shop";
    shop.workingDir = "/srv/shop";
    shop.configFiles = {"/srv/shop/compose.yml"};
    EXPECT_EQ(
        compose_command_line(Engine::docker, shop, ComposeAction::up),
        "docker compose --project-name shop --project-directory /srv/shop -f /srv/shop/compose.yml up -d");
    // A single quote cannot stand inside single quotes, so the name closes the quoting, adds an
    // escaped quote and opens it again. The dollar sign, semicolon and backticks lose their shell
    // meaning inside single quotes. Each file gets its own -f, in the order of configFiles.
    ComposeProject odd;
    odd.name = "it's mine";
    odd.workingDir = "/srv/my app";
    odd.configFiles = {"a b.yml", "$x;`y`"};
    EXPECT_EQ(compose_command_line(Engine::podman, odd, ComposeAction::pull),
              "podman compose --project-name 'it'\\''s mine' --project-directory '/srv/my app' -f 'a b.yml' "
              "-f '$x;`y`' pull");
    ComposeProject bare;  // no folder and no files: neither option
    // The punctuation in this name has no special meaning to the shell in an argument, so the name
    // must stay unquoted.
    bare.name = "a=b,c@d:e%f+g_h";
    EXPECT_EQ(compose_command_line(Engine::docker, bare, ComposeAction::down),
              "docker compose --project-name a=b,c@d:e%f+g_h down");
    // The action text goes onto the command line unquoted, so up -d remains two words. Without -d,
    // compose would stay attached to the containers' output.
    const std::vector<std::pair<ComposeAction, std::string>> texts = {
        {ComposeAction::up, "up -d"},  {ComposeAction::down, "down"},   {ComposeAction::restart, "restart"},
        {ComposeAction::stop, "stop"}, {ComposeAction::start, "start"}, {ComposeAction::pull, "pull"}};
    for (const auto& [action, text] : texts) EXPECT_EQ(compose_action_text(action), text);
}

TEST(EngineChanges, ActionsAndRemovalsEncodeTheIdAsOneSegmentAndCarryTheirQueries) {
    const std::vector<std::pair<ContainerAction, EngineRequestLine>> actions = {
        {ContainerAction::start, {"POST", "/containers/web/start"}},
        {ContainerAction::stop, {"POST", "/containers/web/stop"}},
        {ContainerAction::restart, {"POST", "/containers/web/restart"}},
        {ContainerAction::pause, {"POST", "/containers/web/pause"}},
        {ContainerAction::unpause, {"POST", "/containers/web/unpause"}},
        {ContainerAction::kill, {"POST", "/containers/web/kill"}},
        {ContainerAction::remove, {"DELETE", "/containers/web?v=false&force=true&link=false"}},
    };
    for (const auto& [action, line] : actions) EXPECT_EQ(container_action_request(action, "web"), line);
    // An unencoded slash would split the id into two path segments, and the question mark would
    // begin a query. The leading dots may stay, because the segment as a whole is not a dot
    // segment.
    EXPECT_EQ(container_action_request(ContainerAction::start, "../x?y#z").target,
              "/containers/..%2Fx%3Fy%23z/start");
    // An id of exactly two dots would mean the parent folder in a URL path, so here the dots
    // themselves are encoded.
    EXPECT_EQ(container_action_request(ContainerAction::stop, "..").target, "/containers/%2E%2E/stop");

    // The slashes of an image name are encoded to keep it one segment, while the colon before the
    // tag stays as it is.
    EXPECT_EQ(
        *removal_request("image", "localhost/quorv/busybox:1"),
        (EngineRequestLine{"DELETE", "/images/localhost%2Fquorv%2Fbusybox:1?force=false&noprune=false"}));
    EXPECT_EQ(*removal_request("volume", "v 1"), (EngineRequestLine{"DELETE", "/volumes/v%201?force=false"}));
    // A network removal carries no query, unlike those of images and volumes.
    EXPECT_EQ(*removal_request("network", "n"), (EngineRequestLine{"DELETE", "/networks/n"}));
    // Kinds are matched exactly, so another letter case, a plural or an empty kind is refused. A
    // container is refused here too, since its removal goes through container_action_request.
    for (const std::string kind : {"container", "Image", "images", ""}) {
        const auto refused = removal_request(kind, "x");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.message(), "Unknown kind " + kind);
    }
}

}  // namespace
}  // namespace quorv::container
