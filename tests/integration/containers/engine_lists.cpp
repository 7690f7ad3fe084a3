/*
 * Creates known resources through the probe, reads them back through a separate HTTP client, and
 * compares the two views. A running labelled container, one that has exited and a volume are made
 * first, because the list checks look for them by name. Inspect texts are then held against the
 * probe's direct GET of the same resource, with the order of ulimits evened out. The removals come
 * last, since the inspect checks still need what was created.
 */
#include "engine_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "container/engine_api.hpp"
#include "net/url_encode.hpp"
#include "runtime/runtime.hpp"

namespace quorv::containers_test {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

constexpr const char* kContainerName = "quorv-listed";
constexpr const char* kStoppedName = "quorv-listed-stopped";
constexpr const char* kVolumeName = "quorv-listed-volume";

// A client of its own on the engine's socket, and a runtime to wait on its requests.
class Lister {
  public:
    // The connector keeps its own copy of the path as a string, because socket_path is only a
    // reference to an object the caller owns.
    explicit Lister(const std::filesystem::path& socket_path)
        : client_([path = socket_path.string()] { return net::connect_unix_socket(path); },
                  {.host = "engine.localhost"}) {}

    // Blocks the calling thread until the task has finished on the runtime's executor. An
    // exception thrown in the task comes out of get() here.
    template <class T>
    T run(asio::awaitable<T> task) {
        // co_spawn has to build an empty result when a coroutine throws, so it needs a type with a
        // default constructor. The optional supplies one for any T. The task comes in as a
        // parameter, which puts it in the coroutine's own frame.
        auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
            co_return co_await std::move(inner);
        };
        return *asio::co_spawn(rt_.executor(), wrapped(std::move(task)), asio::use_future).get();
    }
    const net::Http1Client& client() const { return client_; }

  private:
    // Declared before client_, so it is destroyed after it: the client never outlives the runtime
    // its requests ran on.
    runtime::Runtime rt_{2, 2};
    net::Http1Client client_;
};

// An inspect answer with the lists an engine builds from a map of its own put in one order:
// dockerd writes a container's ulimits in its map's order, which differs between two answers.
json::value without_map_orders(json::value value) {
    // if_contains gives null for a missing key, so an answer without HostConfig or Ulimits, such
    // as a volume's, passes through unchanged.
    if (auto* host = value.is_object() ? value.as_object().if_contains("HostConfig") : nullptr) {
        if (auto* limits = host->is_object() ? host->as_object().if_contains("Ulimits") : nullptr) {
            if (limits->is_array()) {
                auto& items = limits->as_array();
                // JSON values have no order of their own, so their texts are compared: an entry
                // starting {"Name":"nofile" goes before one starting {"Name":"nproc", whichever
                // came first. Arrays are equal only with their items in the same places, while the
                // order of an object's keys does not count.
                std::sort(items.begin(), items.end(), [](const json::value& a, const json::value& b) {
                    return json::serialize(a) < json::serialize(b);
                });
            }
        }
    }
    return value;
}

// The inspect text parses back to the engine's own answer, has its keys in byte order at the top
// level and no newline after its last brace.
void expect_inspect_of(EngineProbe& probe, Lister& lister, const std::string& prefix, const std::string& kind,
                       const std::string& id, const std::string& compact_target) {
    SCOPED_TRACE(kind + " " + id);
    auto text = lister.run(container::inspect_resource(lister.client(), prefix, kind, id));
    // A failed ASSERT leaves only this helper; the calling function goes on with its next check.
    ASSERT_TRUE(text.ok()) << text.message();
    auto answer = probe.call("GET", prefix + compact_target);
    ASSERT_TRUE(answer.ok()) << answer.message();
    ASSERT_EQ(answer->status, 200U) << answer->body;
    // Compared as parsed values, so indentation and key order, which the inspect text changes on
    // purpose, make no difference here. They are checked on the raw text below.
    EXPECT_EQ(without_map_orders(json::parse(*text)), without_map_orders(json::parse(answer->body)));
    ASSERT_FALSE(text->empty());
    EXPECT_EQ(text->substr(0, 4), "{\n  ");
    EXPECT_EQ(text->back(), '}');
    // The top-level keys, each on a line of its own two spaces in, come in ascending byte order.
    std::vector<std::string> keys;
    // For a text starting with a brace, a newline, two spaces and "Id", the search stops at 1, the
    // step of 4 skips newline, spaces and quote, and the key is read from 5 up to the quote at 7.
    // Deeper keys have more spaces before their quote and do not match.
    std::size_t at = 0;
    while ((at = text->find("\n  \"", at)) != std::string::npos) {
        at += 4;
        keys.push_back(text->substr(at, text->find('"', at) - at));
    }
    // An empty list counts as sorted, so without this check a text in which no key was found would
    // pass.
    EXPECT_FALSE(keys.empty());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

}  // namespace

void check_lists_and_inspect(EngineProbe& probe, const std::filesystem::path& socket_path,
                             const std::string& prefix, const std::string& image) {
    Lister lister(socket_path);
    // The service label is given before the project label, the reverse of the sorted order looked
    // for later. With no network the container publishes nothing, hence the empty ports expected
    // in its row.
    json::object spec{{"Image", image},
                      {"Cmd", json::array{"sleep", "600"}},
                      {"Labels", json::object{{"com.docker.compose.service", "db"},
                                              {"com.docker.compose.project", "quorv-shop"}}},
                      {"HostConfig", json::object{{"NetworkMode", "none"}}}};
    auto created =
        probe.call("POST", net::make_target(prefix + "/containers/create", {{"name", kContainerName}}),
                   json::serialize(spec));
    ASSERT_TRUE(created.ok()) << created.message();
    ASSERT_EQ(created->status, 201U) << created->body;
    const std::string id(EngineProbe::json(created->body).at("Id").as_string());
    auto started = probe.call("POST", prefix + "/containers/" + id + "/start");
    ASSERT_TRUE(started.ok()) << started.message();
    EXPECT_EQ(started->status, 204U) << started->body;
    // A second container that has run and ended.
    json::object ended{{"Image", image},
                       {"Cmd", json::array{"true"}},
                       {"HostConfig", json::object{{"NetworkMode", "none"}}}};
    auto made = probe.call("POST", net::make_target(prefix + "/containers/create", {{"name", kStoppedName}}),
                           json::serialize(ended));
    ASSERT_TRUE(made.ok()) << made.message();
    ASSERT_EQ(made->status, 201U) << made->body;
    const std::string stopped_id(EngineProbe::json(made->body).at("Id").as_string());
    auto ran = probe.call("POST", prefix + "/containers/" + stopped_id + "/start");
    ASSERT_TRUE(ran.ok()) << ran.message();
    // The wait request answers once the container has ended; listing earlier could still find it
    // running.
    auto waited = probe.call("POST", prefix + "/containers/" + stopped_id + "/wait");
    ASSERT_TRUE(waited.ok()) << waited.message();
    EXPECT_EQ(waited->status, 200U) << waited->body;
    auto volume =
        probe.call("POST", prefix + "/volumes/create", json::serialize(json::object{{"Name", kVolumeName}}));
    ASSERT_TRUE(volume.ok()) << volume.message();
    EXPECT_EQ(volume->status, 201U) << volume->body;

    auto containers = lister.run(container::list_containers(lister.client(), prefix));
    ASSERT_TRUE(containers.ok()) << containers.message();
    // Looked up by name, as the engine may hold other containers too.
    const auto row = std::find_if(containers->begin(), containers->end(),
                                  [](const auto& c) { return c.name == kContainerName; });
    ASSERT_NE(row, containers->end());
    EXPECT_EQ(row->id, id);
    EXPECT_EQ(row->image, image);
    EXPECT_EQ(row->state, "running");
    // The rest of the status text tells how long the container has been up, so only its start can
    // be compared.
    EXPECT_EQ(row->status.substr(0, 2), "Up") << row->status;
    EXPECT_GT(row->created, 1600000000);
    EXPECT_TRUE(row->ports.empty());
    EXPECT_EQ(row->project, "quorv-shop");
    EXPECT_EQ(row->service, "db");
    const auto stopped = std::find_if(containers->begin(), containers->end(),
                                      [](const auto& c) { return c.name == kStoppedName; });
    ASSERT_NE(stopped, containers->end());
    EXPECT_EQ(stopped->state, "exited");
    EXPECT_EQ(stopped->status.substr(0, 6), "Exited") << stopped->status;
    // A container without compose labels has no project or service at all, rather than empty ones.
    EXPECT_EQ(stopped->project, std::nullopt);
    EXPECT_EQ(stopped->service, std::nullopt);

    auto images = lister.run(container::list_images(lister.client(), prefix));
    ASSERT_TRUE(images.ok()) << images.message();
    // An image can carry several tags; one equal to the whole given name is enough.
    const auto listed = std::find_if(images->begin(), images->end(), [&](const auto& i) {
        return std::find(i.tags.begin(), i.tags.end(), image) != i.tags.end();
    });
    ASSERT_NE(listed, images->end());
    EXPECT_EQ(listed->id.substr(0, 7), "sha256:");
    EXPECT_GT(listed->size, 0);
    EXPECT_GT(listed->created, 0);

    auto volumes = lister.run(container::list_volumes(lister.client(), prefix));
    ASSERT_TRUE(volumes.ok()) << volumes.message();
    const auto vol =
        std::find_if(volumes->begin(), volumes->end(), [](const auto& v) { return v.name == kVolumeName; });
    ASSERT_NE(vol, volumes->end());
    EXPECT_EQ(vol->driver, "local");
    EXPECT_FALSE(vol->mountpoint.empty());
    EXPECT_FALSE(vol->created.empty());

    auto networks = lister.run(container::list_networks(lister.client(), prefix));
    ASSERT_TRUE(networks.ok()) << networks.message();
    // No network is created here, so the engine's own must be listed. The inspect check below also
    // takes front(), which needs a non-empty list.
    ASSERT_FALSE(networks->empty());
    for (const auto& network : *networks) {
        EXPECT_FALSE(network.id.empty());
        EXPECT_FALSE(network.name.empty());
        EXPECT_FALSE(network.driver.empty()) << network.name;
    }

    expect_inspect_of(probe, lister, prefix, "container", kContainerName,
                      std::string("/containers/") + kContainerName + "/json");
    auto text = lister.run(container::inspect_resource(lister.client(), prefix, "container", id));
    ASSERT_TRUE(text.ok()) << text.message();
    // The helper looks only at top-level keys; this shows that nested ones are sorted too, with
    // "project" ahead of "service".
    EXPECT_LT(text->find("\"com.docker.compose.project\": \"quorv-shop\""),
              text->find("\"com.docker.compose.service\": \"db\""));
    // An image name can contain slashes and a colon, so it is encoded as one path segment for the
    // probe, while inspect_resource is given the plain name.
    expect_inspect_of(probe, lister, prefix, "image", image,
                      "/images/" + net::encode_path_segment(image) + "/json");
    expect_inspect_of(probe, lister, prefix, "volume", kVolumeName, std::string("/volumes/") + kVolumeName);
    // Asked by name, as listed (Podman 4.3 lists its default network as "bridge" but names it
    // "podman" when asked by id).
    expect_inspect_of(probe, lister, prefix, "network", networks->front().name,
                      "/networks/" + net::encode_path_segment(networks->front().name));

    // The id contains a slash, and the answer must still be a 404 reported as a failure.
    auto missing =
        lister.run(container::inspect_resource(lister.client(), prefix, "container", "quorv-no/such"));
    ASSERT_FALSE(missing.ok());
    const std::string start = "Docker responded with status code 404: ";
    EXPECT_EQ(missing.message().substr(0, start.size()), start);
    // Something must follow the prefix, so a bare status code is not enough.
    EXPECT_GT(missing.message().size(), start.size());

    // The first container is still in its sleep, and an engine refuses to remove a running
    // container without force.
    for (const auto& gone : {id, stopped_id}) {
        const std::string path = prefix + "/containers/" + net::encode_path_segment(gone);
        auto removed = probe.call("DELETE", net::make_target(path, {{"force", "true"}}));
        ASSERT_TRUE(removed.ok()) << removed.message();
        // Either status counts as a successful removal.
        EXPECT_TRUE(removed->status == 204U || removed->status == 200U) << removed->body;
    }
    auto dropped = probe.call("DELETE", prefix + "/volumes/" + kVolumeName);
    ASSERT_TRUE(dropped.ok()) << dropped.message();
    EXPECT_TRUE(dropped->status == 204U || dropped->status == 200U) << dropped->body;
}

}  // namespace quorv::containers_test
