// The list answers turned into rows: names, states, ports, compose labels, tags, volumes without a
// list, networks without a scope, and answers that cannot be read.
#include "container/listing.hpp"

#include <gtest/gtest.h>

#include "records/records.hpp"

namespace quorv::container {
namespace {

// Turns a failure into text as well, so a comparison that goes wrong prints the parser's message
// instead of stopping at a missing value.
std::string rows_json(std::string_view answer) {
    auto rows = parse_container_list(answer);
    if (!rows.ok()) return "error: " + rows.message();
    return records::to_json(*rows);
}

// Only the first name counts. It loses all its leading slashes but keeps inner ones: "//web" gives
// "web", "/a/b" gives "a/b". An empty list, null, a missing key and a name made of slashes alone
// all give an empty name, not an error.
TEST(ContainerListing, TakesTheFirstNameWithoutItsLeadingSlashes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([{"Names":["/web","/other"]}])", "web"},
        {R"([{"Names":["//web"]}])", "web"},
        {R"([{"Names":["/a/b"]}])", "a/b"},
        {R"([{"Names":[]}])", ""},
        {R"([{"Names":null}])", ""},
        {R"([{}])", ""},
        {R"([{"Names":["///"]}])", ""},
    };
    for (const auto& [answer, name] : cases) {
        auto rows = parse_container_list(answer);
        ASSERT_TRUE(rows.ok()) << answer << ": " << rows.message();
        // Has to hold before front() is used, which is undefined on an empty list.
        ASSERT_EQ(rows->size(), 1U);
        EXPECT_EQ(rows->front().name, name) << answer;
    }
}

TEST(ContainerListing, WritesPortsSortedOnceEach) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([{"IP":"::","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},)"
         R"({"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"}])",
         R"(["0.0.0.0:8080->80/tcp",":::8080->80/tcp"])"},
        {R"([{"PrivatePort":80,"Type":"tcp"}])", R"(["80/tcp"])"},
        {R"([{"PrivatePort":80}])", R"(["80/tcp"])"},
        {R"([{"PrivatePort":80,"Type":""}])", R"(["80/"])"},
        {R"([{"PrivatePort":53,"Type":"udp"},{"PrivatePort":53,"Type":"udp"}])", R"(["53/udp"])"},
        {R"([{"PrivatePort":80,"PublicPort":8080,"Type":"sctp"}])", R"([":8080->80/sctp"])"},
        {R"(null)", R"([])"},
        {R"([])", R"([])"},
    };
    for (const auto& [ports, texts] : cases) {
        // The ports text is pasted in as raw JSON, so a case can also be null instead of a list.
        auto rows = parse_container_list(R"([{"Ports":)" + ports + "}]");
        ASSERT_TRUE(rows.ok()) << ports << ": " << rows.message();
        EXPECT_EQ(records::to_json(rows->front().ports), texts) << ports;
    }
}

// Keys the parser does not know are skipped. What is missing becomes an empty text, 0 or an empty
// list, except project and service, which become null, so "no compose label" can be told from an
// empty one. A project label without a service label is allowed.
TEST(ContainerListing, CopiesTheRestAndReadsTheComposeLabels) {
    EXPECT_EQ(
        rows_json(R"([{"Id":"0123abc","Names":["/db"],"Image":"postgres:16","State":"exited",)"
                  R"("Status":"Exited (0) 2 hours ago","Created":1700000000,"Unknown":{"a":1},)"
                  R"("Labels":{"com.docker.compose.project":"shop","com.docker.compose.service":"db"}},)"
                  R"({"Labels":{"com.docker.compose.project":"shop"}},{"Labels":null},{"State":""}])"),
        R"([{"id":"0123abc","name":"db","image":"postgres:16","state":"exited",)"
        R"("status":"Exited (0) 2 hours ago","created":1700000000,"ports":[],"project":"shop","service":"db"},)"
        R"({"id":"","name":"","image":"","state":"","status":"","created":0,"ports":[],"project":"shop",)"
        R"("service":null},)"
        R"({"id":"","name":"","image":"","state":"","status":"","created":0,"ports":[],"project":null,)"
        R"("service":null},)"
        R"({"id":"","name":"","image":"","state":"","status":"","created":0,"ports":[],"project":null,)"
        R"("service":null}])");
    // An empty list is a good answer with no rows, not an error.
    EXPECT_EQ(rows_json("[]"), "[]");
}

TEST(ImageListing, LeavesOutUntaggedTags) {
    auto images = parse_image_list(
        R"([{"Id":"sha256:aa","RepoTags":["<none>:<none>"],"Size":4096,"Created":1700000000,"Containers":-1},)"
        R"({"Id":"sha256:bb","RepoTags":["app:1","<none>:<none>","app:latest"],"Size":1,"Containers":2},)"
        R"({"Id":"sha256:cc","RepoTags":null}])");
    ASSERT_TRUE(images.ok()) << images.message();
    EXPECT_EQ(records::to_json(*images),
              R"([{"id":"sha256:aa","tags":[],"size":4096,"created":1700000000,"containers":-1},)"
              R"({"id":"sha256:bb","tags":["app:1","app:latest"],"size":1,"created":0,"containers":2},)"
              R"({"id":"sha256:cc","tags":[],"size":0,"created":0,"containers":0}])");
}

// Here the list sits under a "Volumes" key, and a null or absent key means no volumes. The
// creation time stays the engine's text, with its +02:00 offset, and is not converted. Warnings
// are ignored.
TEST(VolumeListing, ReadsTheVolumesListAndKeepsTheCreatedText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"Volumes":[{"Name":"data","Driver":"local","Mountpoint":"/var/lib/v/data/_data",)"
         R"("CreatedAt":"2024-05-01T10:00:00+02:00","Scope":"local","Labels":{}},{"Name":"bare"}],)"
         R"("Warnings":["w"]})",
         R"([{"name":"data","driver":"local","mountpoint":"/var/lib/v/data/_data",)"
         R"("created":"2024-05-01T10:00:00+02:00"},{"name":"bare","driver":"","mountpoint":"","created":""}])"},
        {R"({"Volumes":null,"Warnings":null})", "[]"},
        {R"({"Warnings":[]})", "[]"},
        {R"({})", "[]"},
    };
    for (const auto& [answer, rows] : cases) {
        auto volumes = parse_volume_list(answer);
        ASSERT_TRUE(volumes.ok()) << answer << ": " << volumes.message();
        EXPECT_EQ(records::to_json(*volumes), rows) << answer;
    }
}

// The second network has only a name. Its other fields become empty texts, not null, and the row
// is kept.
TEST(NetworkListing, GivesEmptyTextsForWhatIsMissing) {
    auto networks = parse_network_list(
        R"([{"Id":"f00","Name":"bridge","Driver":"bridge","Scope":"local","IPAM":{}},{"Name":"podman"}])");
    ASSERT_TRUE(networks.ok()) << networks.message();
    EXPECT_EQ(records::to_json(*networks),
              R"([{"id":"f00","name":"bridge","driver":"bridge","scope":"local"},)"
              R"({"id":"","name":"podman","driver":"","scope":""}])");
}

// One element that cannot be read stands as a marked row (its id and name when those can be read)
// and the others are shown.
TEST(ContainerListing, AnElementThatCannotBeReadIsAMarkedRow) {
    // Placed on both sides of the faulty element, to show that reading goes on after it and that
    // the row order is kept.
    const std::string good = R"({"Id":"aa","Names":["/web"],"State":"running"})";
    // Each fault names the offending key. Port numbers have to fit 0 to 65535, so -1 and 70000 are
    // refused, and 1.5 is not accepted as a creation time.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(1)", "`a container` is not an object"},
        {R"({"Id":"bb","Names":["/x"],"Ports":[{"PrivatePort":80,"PublicPort":-1}]})",
         "`PublicPort` is not a port number"},
        {R"({"Id":"bb","Names":["/x"],"Created":"yesterday"})", "`Created` is not a whole number"},
        {R"({"Id":"bb","Names":["/x"],"Created":1.5})", "`Created` is not a whole number"},
        {R"({"Id":"bb","Names":["/x"],"Ports":[{"PrivatePort":70000}]})",
         "`PrivatePort` is not a port number"},
        {R"({"Id":"bb","Names":["/x"],"Labels":{"com.docker.compose.project":1}})",
         "`com.docker.compose.project` is not a string"},
        {R"({"Id":"bb","Names":"/web"})", "`Names` is not a list"},
    };
    for (const auto& [element, fault] : cases) {
        std::string list = "[" + good;
        list += ",";
        list += element;
        list += ",";
        list += good;
        list += "]";
        auto rows = parse_container_list(list);
        ASSERT_TRUE(rows.ok()) << element << ": " << rows.message();
        ASSERT_EQ(rows->size(), 3U) << element;
        EXPECT_EQ((*rows)[0].name, "web");
        EXPECT_EQ((*rows)[2].name, "web");
        const records::ContainerInfo& marked = (*rows)[1];
        EXPECT_EQ(marked.state, kUnreadableState) << element;
        // The row carries the same sentence a refused answer would give, after "Not shown: ", so
        // the reason is visible in the list itself.
        EXPECT_EQ(marked.status, "Not shown: The engine's answer could not be read: " + fault) << element;
        // The id is still read when another field is at fault. The bare number 1 has no fields at
        // all, so its id is empty.
        EXPECT_EQ(marked.id, element == "1" ? "" : "bb") << element;
        // The name is lost in two cases: the element is not an object, or Names itself is the
        // faulty field, given as a plain string. In the others "/x" still becomes "x".
        EXPECT_EQ(marked.name,
                  element == "1" || element.find(R"("Names":"/web")") != std::string::npos ? "" : "x")
            << element;
    }
}

// A fault in the answer as a whole gives an error and no rows, unlike a fault in one container. An
// error object from the engine, such as {"message":"x"}, is refused because it is not a list.
TEST(Listings, RefuseAnswersTheyCannotRead) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "The engine's answer could not be read: "},
        {"{", "The engine's answer could not be read: "},
        {R"({"message":"x"})", "The engine's answer could not be read: `the container list` is not a list"},
    };
    for (const auto& [answer, start] : cases) {
        auto rows = parse_container_list(answer);
        ASSERT_FALSE(rows.ok()) << answer;
        // Only the start is compared, as the first two cases go on with the JSON parser's own
        // detail, which is not fixed here. The third case gives the whole sentence.
        EXPECT_EQ(rows.message().substr(0, start.size()), start) << rows.message();
        EXPECT_TRUE(rows.error().is(Errc::invalid_argument));
    }
    EXPECT_EQ(parse_volume_list("[]").message(),
              "The engine's answer could not be read: `the volume answer` is not an object");
    // For images one bad element refuses the whole answer; there is no marked row as there is for
    // containers.
    EXPECT_EQ(parse_image_list(R"([{"RepoTags":[1]}])").message(),
              "The engine's answer could not be read: `RepoTags` is not a list of strings");
}

}  // namespace
}  // namespace quorv::container
