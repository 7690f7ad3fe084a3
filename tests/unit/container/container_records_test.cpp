// The container records as the front end and the DevOps store exchange them: a saved host with its
// defaults, its array form and its refusals, the three enumerations, and the list rows.
#include <gtest/gtest.h>

#include "container/host_record.hpp"
#include "records/container_records.hpp"
#include "records/records.hpp"

namespace quorv::container {
namespace {

// Fixes the JSON text of the container records by converting strings and structs directly, with no
// engine or runtime. Saved hosts are read from an object or a positional array and compared by
// member, by written text or by refusal reason. The enumerations are read from a string or a
// one-member object, while the list rows are only written. Written text is compared whole, so
// member order, nulls and zeros count as part of the format.
TEST(ContainerHostRecord, ReadsWithItsDefaultsAndWritesAllSevenMembers) {
    // The unknown member "extra" is skipped, and the members left out here take the defaults
    // checked below.
    auto host = records::from_json<ContainerHost>(
        R"({"id":"host1","name":"lab","route":{"kind":"direct"},"engine":"podman","extra":[1]})");
    ASSERT_TRUE(host.ok()) << host.message();
    EXPECT_EQ(host->engine, records::Engine::podman);
    EXPECT_EQ(host->environment, records::Environment::none);
    EXPECT_FALSE(host->readOnly);
    EXPECT_EQ(host->lastUsedAt, 0U);
    // Defaults are written out in full, but the eighth member, socketPath, does not appear while
    // it is empty.
    EXPECT_EQ(records::to_json(*host),
              R"({"id":"host1","name":"lab","route":{"kind":"direct"},"engine":"podman",)"
              R"("environment":"none","readOnly":false,"lastUsedAt":0})");

    // The engine comes as an object with a null value, the other accepted spelling of a variant.
    // The lastUsedAt value is too large for 32 bits.
    auto full = records::from_json<ContainerHost>(
        R"({"id":"h","name":"n","route":{"kind":"session","sessionId":"s1"},"engine":{"docker":null},)"
        R"("environment":"production","readOnly":true,"lastUsedAt":1734567890123})");
    ASSERT_TRUE(full.ok()) << full.message();
    EXPECT_EQ(full->route, sessions::Route{sessions::Route::Session{"s1"}});
    // Writing always picks one spelling: the engine that came in as {"docker":null} goes out as
    // "docker".
    EXPECT_EQ(records::to_json(*full),
              R"({"id":"h","name":"n","route":{"kind":"session","sessionId":"s1"},"engine":"docker",)"
              R"("environment":"production","readOnly":true,"lastUsedAt":1734567890123})");
}

TEST(ContainerHostRecord, TheArrayFormHoldsFourToEightValues) {
    // Values are taken by position. The first four (id, name, route, engine) are required, and the
    // others can only be dropped from the end.
    auto four = records::from_json<ContainerHost>(R"(["host1","lab",{"kind":"direct"},"docker"])");
    ASSERT_TRUE(four.ok()) << four.message();
    EXPECT_EQ(four->engine, records::Engine::docker);
    auto seven =
        records::from_json<ContainerHost>(R"(["host1","lab",{"kind":"direct"},"docker","staging",true,5])");
    ASSERT_TRUE(seven.ok()) << seven.message();
    EXPECT_EQ(seven->environment, records::Environment::staging);
    EXPECT_EQ(seven->lastUsedAt, 5U);
    // Seven values stop just short of socketPath, which stays empty.
    EXPECT_EQ(seven->socketPath, "");
    auto eight = records::from_json<ContainerHost>(
        R"(["host1","lab",{"kind":"direct"},"podman","none",false,0,"/tmp/p.sock"])");
    ASSERT_TRUE(eight.ok()) << eight.message();
    EXPECT_EQ(eight->socketPath, "/tmp/p.sock");
}

TEST(ContainerHostRecord, RefusesWithTheReadersReasons) {
    // Three values are one too few and nine are one too many, and the reason gives the number
    // found. A repeated member is refused even though both values could be read. Null is no way to
    // ask for a default: readOnly may be left out, but when present it must be a boolean. Variant
    // names are case-sensitive, so "Docker" fails.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(["host1","lab",{"kind":"direct"}])",
         "invalid length 3, expected struct ContainerHost with 8 elements"},
        {R"(["h","n",{"kind":"direct"},"docker","none",false,0,"",1])",
         "invalid length 9, expected fewer elements in array"},
        {R"({"name":"lab","route":{"kind":"direct"},"engine":"podman"})", "missing field `id`"},
        {R"({"id":"h","name":"lab","engine":"podman"})", "missing field `route`"},
        {R"({"id":"h","name":"lab","route":{"kind":"direct"}})", "missing field `engine`"},
        {R"({"id":"h","id":"g","name":"lab","route":{"kind":"direct"},"engine":"podman"})",
         "duplicate field `id`"},
        {R"({"id":"h","name":"n","route":{"kind":"direct"},"engine":"Docker"})",
         "unknown variant `Docker`, expected `docker` or `podman`"},
        {R"({"id":"h","name":"n","route":{"kind":"direct"},"engine":"docker","environment":"prod"})",
         "unknown variant `prod`, expected one of `none`, `development`, `staging`, `production`"},
        {R"({"id":"h","name":"n","route":{"kind":"direct"},"engine":"docker","lastUsedAt":-1})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"id":"h","name":"n","route":{"kind":"direct"},"engine":"docker","readOnly":null})",
         "invalid type: null, expected a boolean"},
    };
    for (const auto& [text, reason] : cases) {
        auto host = records::from_json<ContainerHost>(text);
        ASSERT_FALSE(host.ok()) << text;
        const std::string& message = host.message();
        // The reader ends its message with the position of the error. It is cut off here so the
        // table holds the reason alone; without a position, find gives npos and the whole message
        // is compared.
        EXPECT_EQ(message.substr(0, message.find(" at line ")), reason) << text;
    }
}

TEST(ContainerEnumerations, AcceptTheirNamesOnly) {
    EXPECT_EQ(records::from_json<records::ComposeAction>(R"("down")").value(), records::ComposeAction::down);
    // The column is that of the closing quote: "up -d" is five characters plus two quotes, so 7.
    // In the same way "delete" below ends at column 8.
    EXPECT_EQ(records::from_json<records::ComposeAction>(R"("up -d")").message(),
              "unknown variant `up -d`, expected one of `up`, `down`, `restart`, `stop`, `start`, `pull` at "
              "line 1 column 7");
    // The object form works for the actions too, as it does for a host's engine.
    EXPECT_EQ(records::from_json<records::ContainerAction>(R"({"remove":null})").value(),
              records::ContainerAction::remove);
    EXPECT_EQ(
        records::from_json<records::ContainerAction>(R"("delete")").message(),
        "unknown variant `delete`, expected one of `start`, `stop`, `restart`, `pause`, `unpause`, `kill`, "
        "`remove` at line 1 column 8");
    EXPECT_EQ(records::to_json(records::Engine::podman), R"("podman")");
}

TEST(ContainerRows, AreWrittenInTheirMemberOrder) {
    records::ContainerInfo container;
    container.id = "abc";
    container.name = "web";
    // The creation time is signed, and a negative value is written as it is.
    container.created = -1;
    // The unset project and service are written as null and the empty port list as [], so a row
    // has the same members whatever is known about it.
    EXPECT_EQ(records::to_json(container),
              R"({"id":"abc","name":"web","image":"","state":"","status":"","created":-1,"ports":[],)"
              R"("project":null,"service":null})");
    records::VolumeInfo volume;
    volume.name = "v";
    // A volume's creation time is text and passes through unchanged, unlike the numbers in
    // container and image rows.
    volume.created = "2024-01-02T03:04:05Z";
    EXPECT_EQ(records::to_json(volume),
              R"({"name":"v","driver":"","mountpoint":"","created":"2024-01-02T03:04:05Z"})");
    records::ImageInfo image;
    image.id = "sha256:1";
    image.tags = {"app:1"};
    image.size = 5;
    // The members not set above, created and containers, come out as 0.
    EXPECT_EQ(records::to_json(image),
              R"({"id":"sha256:1","tags":["app:1"],"size":5,"created":0,"containers":0})");
    records::NetworkInfo network;
    network.id = "n";
    network.name = "none";
    EXPECT_EQ(records::to_json(network), R"({"id":"n","name":"none","driver":"","scope":""})");
    // The engine is an enumeration inside a row and is written as its plain name; compose is false
    // unless set.
    records::EngineInfo info;
    info.engine = records::Engine::podman;
    info.version = "4.3.1";
    EXPECT_EQ(records::to_json(info),
              R"({"engine":"podman","version":"4.3.1","apiVersion":"","os":"","arch":"","compose":false})");
}

}  // namespace
}  // namespace quorv::container
