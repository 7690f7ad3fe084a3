/*
 * Drives a running container engine through the application and compares the answers with what the
 * engine was made to hold. Containers are created through the probe, straight on the engine's API,
 * so the code under test does not set up its own evidence. One check then takes a container
 * through its life with the ctr_ commands and goes on to images, volumes and networks; the other
 * runs programs inside a container through the engine client. Steps depend on the state left by
 * earlier ones, so their order matters.
 */
#include "engine_commands_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "container/container_exec.hpp"
#include "net/url_encode.hpp"
#include "peers/engine_folder.hpp"

namespace quorv::containers_test {

namespace json = boost::json;

namespace {

// The two checks use different container names because an engine refuses a second container under
// a name already taken. The names are fixed, so a container left over from an earlier run makes
// the creation fail.
constexpr const char* kActedName = "quorv-acted";
constexpr const char* kExecName = "quorv-exec";
constexpr const char* kStack = "quorv-stack";

// A busybox container named `name` running `sleep 600` once started, without a network, labelled as
// service "box" of the stack; its id.
std::string create_container(EngineProbe& probe, const std::string& prefix, const std::string& name) {
    // The labels alone make the container part of a project: no compose file is involved. The long
    // sleep keeps it running while the checks act on it.
    const json::object spec{{"Image", testpeers::kBusyboxImage},
                            {"Cmd", json::array{"sleep", "600"}},
                            {"Labels", json::object{{"com.docker.compose.service", "box"},
                                                    {"com.docker.compose.project", kStack}}},
                            {"HostConfig", json::object{{"NetworkMode", "none"}}}};
    auto created = probe.call("POST", net::make_target(prefix + "/containers/create", {{"name", name}}),
                              json::serialize(spec));
    // Anything but 201 is recorded as a failure and gives an empty id, which callers must test
    // before going on. ADD_FAILURE is used because the ASSERT macros cannot return from a function
    // with a result.
    if (!created.ok() || created->status != 201U) {
        ADD_FAILURE() << "create " << name << ": " << (created.ok() ? created->body : created.message());
        return {};
    }
    return std::string(EngineProbe::json(created->body).at("Id").as_string());
}

// The row of the container called `name` in ctr_containers, or null.
json::value row_of(CommandApp& commands, const std::string& key, const std::string& name) {
    // Asks the engine anew at each call, so a row kept from before an action does not show its
    // effect. An absent container gives null, and calling at() on that throws, which fails the
    // test.
    const json::value rows = commands.ok("ctr_containers", {{"key", key}});
    if (!rows.is_array()) return nullptr;
    for (const auto& row : rows.as_array())
        if (row.at("name") == json::value(name)) return row;
    return nullptr;
}

// Finds the project by the label that create_container sets; null when no container carries it.
json::value project_of(CommandApp& commands, const std::string& key) {
    const json::value projects = commands.ok("ctr_projects", {{"key", key}});
    if (!projects.is_array()) return nullptr;
    for (const auto& project : projects.as_array())
        if (project.at("name") == json::value(kStack)) return project;
    return nullptr;
}

// Success is a null answer. The action is printed on failure, since several calls in a row differ
// in little else.
void act(CommandApp& commands, const std::string& key, const std::string& id, const char* action) {
    EXPECT_TRUE(commands.ok("ctr_act", {{"key", key}, {"id", id}, {"action", action}}).is_null()) << action;
}

}  // namespace

void check_commands_on_a_real_engine(CommandApp& commands, const std::string& key, EngineProbe& probe,
                                     const std::string& prefix) {
    const std::string id = create_container(probe, prefix, kActedName);
    ASSERT_FALSE(id.empty());

    auto row = row_of(commands, key, kActedName);
    ASSERT_TRUE(row.is_object());
    EXPECT_EQ(row.at("id"), json::value(id));
    // A container that was never started is "created"; only one that has run and stopped is
    // "exited", as seen further down.
    EXPECT_EQ(row.at("state"), json::value("created"));
    EXPECT_EQ(row.at("project"), json::value(kStack));
    EXPECT_EQ(row.at("service"), json::value("box"));
    auto project = project_of(commands, key);
    ASSERT_TRUE(project.is_object());
    // The whole text is compared, so the order of the keys counts too. The one container is not
    // started, hence running 0 of total 1, and no label names a folder or a file, hence null and
    // the empty list.
    EXPECT_EQ(
        json::serialize(project),
        R"({"name":"quorv-stack","workingDir":null,"configFiles":[],"services":["box"],"running":0,"total":1})");

    // Started by name, started again (the engine has nothing to do), then stopped by id.
    act(commands, key, kActedName, "start");
    EXPECT_EQ(row_of(commands, key, kActedName).at("state"), json::value("running"));
    EXPECT_EQ(project_of(commands, key).at("running"), json::value(1));
    act(commands, key, kActedName, "start");

    const json::value text =
        commands.ok("ctr_inspect", {{"key", key}, {"kind", "container"}, {"id", kActedName}});
    ASSERT_TRUE(text.is_string());
    const std::string inspect(text.as_string());
    // The text is indented for reading, and the searches below rely on the space after each colon.
    EXPECT_TRUE(inspect.starts_with("{\n  \"")) << inspect.substr(0, 40);
    EXPECT_EQ(inspect.back(), '}');
    const auto project_label = inspect.find("\"com.docker.compose.project\": \"quorv-stack\"");
    const auto service_label = inspect.find("\"com.docker.compose.service\": \"box\"");
    ASSERT_NE(project_label, std::string::npos);
    // The creation request gave the service label first, so finding the project label ahead of it
    // shows that the keys come sorted, not in the order sent.
    EXPECT_LT(project_label, service_label);
    EXPECT_EQ(json::parse(inspect).at("Id"), json::value(id));

    act(commands, key, id, "stop");
    EXPECT_EQ(row_of(commands, key, kActedName).at("state"), json::value("exited"));
    // Started once more so that the removal meets a running container, which an engine refuses to
    // remove unless forced.
    act(commands, key, kActedName, "start");
    act(commands, key, kActedName, "remove");  // forced: a running container goes in one call
    EXPECT_TRUE(row_of(commands, key, kActedName).is_null());
    const std::string gone =
        commands.rejected("ctr_act", {{"key", key}, {"id", kActedName}, {"action", "start"}});
    EXPECT_TRUE(gone.starts_with("Docker responded with status code 404: ")) << gone;
    // A name that the engine would read as another path (dockerd answers it with a redirect) names
    // no container: nothing is sent, and the page is told so.
    for (const std::string odd : {"../images/json", "..", "./x", "a//b", ""}) {
        // The wording tells who refused: an answer from the engine would begin with "Docker
        // responded with status code", as for the removed container above. For the empty name the
        // message ends right after the colon and space.
        EXPECT_EQ(commands.rejected("ctr_act", {{"key", key}, {"id", odd}, {"action", "start"}}),
                  "No such container: " + odd);
        EXPECT_EQ(commands.rejected("ctr_inspect", {{"key", key}, {"kind", "container"}, {"id", odd}}),
                  "No such container: " + odd);
    }
    // Slashes alone are no reason to refuse an image: "localhost/quorv/none:1" below does reach
    // the engine and gets its 404.
    EXPECT_EQ(commands.rejected("ctr_remove", {{"key", key}, {"kind", "image"}, {"id", "../../info"}}),
              "No such image: ../../info");

    // The image by its name with slashes in it, one encoded path segment.
    const json::value image =
        commands.ok("ctr_inspect", {{"key", key}, {"kind", "image"}, {"id", testpeers::kBusyboxImage}});
    ASSERT_TRUE(image.is_string());
    EXPECT_NE(std::string(image.as_string()).find(testpeers::kBusyboxImage), std::string::npos);
    const json::value images = commands.ok("ctr_images", {{"key", key}});
    ASSERT_TRUE(images.is_array());
    // The engine may hold other images, and one image may carry several tags, so both levels are
    // searched.
    EXPECT_TRUE(std::any_of(images.as_array().begin(), images.as_array().end(), [](const json::value& i) {
        const auto& tags = i.at("tags").as_array();
        return std::find(tags.begin(), tags.end(), json::value(testpeers::kBusyboxImage)) != tags.end();
    }));
    const std::string missing =
        commands.rejected("ctr_remove", {{"key", key}, {"kind", "image"}, {"id", "localhost/quorv/none:1"}});
    EXPECT_TRUE(missing.starts_with("Docker responded with status code 404: ")) << missing;

    // A volume made for the test is listed, then removed.
    auto volume = probe.call("POST", prefix + "/volumes/create", R"({"Name":"quorv-acted-volume"})");
    ASSERT_TRUE(volume.ok()) << volume.message();
    const json::value volumes = commands.ok("ctr_volumes", {{"key", key}});
    ASSERT_TRUE(volumes.is_array());
    EXPECT_TRUE(std::any_of(volumes.as_array().begin(), volumes.as_array().end(), [](const json::value& v) {
        return v.at("name") == json::value("quorv-acted-volume");
    }));
    EXPECT_TRUE(commands.ok("ctr_remove", {{"key", key}, {"kind", "volume"}, {"id", "quorv-acted-volume"}})
                    .is_null());
    const json::value networks = commands.ok("ctr_networks", {{"key", key}});
    ASSERT_TRUE(networks.is_array());
    // Docker makes its bridge, host and none networks itself, so the list has entries although
    // nothing here creates one.
    EXPECT_FALSE(networks.as_array().empty());
}

void check_exec_in_a_real_container(CommandApp& commands, const container::EngineClient& client,
                                    EngineProbe& probe, const std::string& prefix) {
    const std::string id = create_container(probe, prefix, kExecName);
    ASSERT_FALSE(id.empty());
    auto& rt = commands.app().shell->runtime();
    // Blocks until the program has ended or reading has stopped, so the steps below run strictly
    // one after another.
    const auto run = [&](std::vector<std::string> command) {
        return rt.block_on(container::run_in_container(client, id, std::move(command), 30));
    };
    // Not running yet: the engine refuses, in its own words.
    const auto refused = run({"true"});
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.message().starts_with("Docker responded with status code ")) << refused.message();

    // 204 is the answer to a start that took effect; an engine gives 304 for a container already
    // running.
    ASSERT_EQ(probe.call("POST", prefix + "/containers/" + id + "/start")->status, 204U);
    // The shell's printf turns \377 into the single byte 0xFF, which is not valid UTF-8. It comes
    // back as the replacement character U+FFFD, the three bytes EF BF BD expected below.
    const auto both = run({"sh", "-c", "echo out; sleep 0.3; echo err >&2; sleep 0.3; printf '\\377'"});
    ASSERT_TRUE(both.ok()) << both.message();
    // The engine reads the two streams from pipes of their own, so only each one's own order holds:
    // a loaded engine has delivered "err" before "out", 0.3 s apart as they were written.
    const std::string& merged = both->output;
    const auto err_at = merged.find("err\n");
    ASSERT_NE(err_at, std::string::npos) << merged;
    // Cutting the four bytes of "err\n" out of a copy leaves the standard output alone.
    // "out\nerr\n" and "err\nout\n" thus both reduce to "out\n" followed by the replacement
    // character.
    EXPECT_EQ(std::string(merged).erase(err_at, 4), "out\n\xEF\xBF\xBD") << merged;
    EXPECT_EQ(both->exit_code, 0);
    // A program that fails is still a successful call: the result is ok and carries the exit code,
    // unlike the refusal above, where nothing ran.
    const auto failed = run({"sh", "-c", "exit 3"});
    ASSERT_TRUE(failed.ok()) << failed.message();
    EXPECT_EQ(failed->output, "");
    EXPECT_EQ(failed->exit_code, 3);
    // Past the cap reading stops at the first piece boundary beyond it.
    const auto endless = run({"sh", "-c", "head -c 3000000 /dev/zero | tr '\\0' a"});
    ASSERT_TRUE(endless.ok()) << endless.message();
    EXPECT_GT(endless->output.size(), container::kExecOutputCap);
    // Staying under the 3,000,000 bytes written shows that reading stopped early, while exceeding
    // the cap shows that the last piece was kept whole.
    EXPECT_LT(endless->output.size(), 3'000'000U);
    // Nothing but the letter may be there, so a notice about the cut added to the output would
    // fail here.
    EXPECT_EQ(endless->output.find_first_not_of('a'), std::string::npos);

    (void)probe.call("DELETE", prefix + "/containers/" + id + "?force=true");
}

}  // namespace quorv::containers_test
