// The registry feed reader: what a feed yields, what rejects it as a whole, and the front end's
// form of an entry (all ten keys, in order, unknown keys dropped).
#include <gtest/gtest.h>

#include <string>

#include "plugin/feed.hpp"
#include "records/records.hpp"

namespace quorv::plugin {
namespace {

const std::string kMinimal =
    R"({"id":"a","name":"A","version":"1","downloadUrl":"https://x/a.zip","sha256":""})";

TEST(MarketplaceFeed, EntriesAndTheirFrontEndForm) {
    auto empty = parse_marketplace_feed(" [ ] \n");
    ASSERT_TRUE(empty) << empty.message();
    EXPECT_TRUE(empty->empty());

    const std::string extra =
        R"({"id":"a","name":"A","version":"1","downloadUrl":"u","sha256":"s","more":{"x":[1]},)"
        R"("keywords":["k"],"permissions":["ssh_exec","ui"],"author":" Me "})";
    auto entries = parse_marketplace_feed("[" + kMinimal + "," + extra + "," + kMinimal + "]");
    ASSERT_TRUE(entries) << entries.message();
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ(records::to_json((*entries)[0]),
              R"({"id":"a","name":"A","version":"1","description":"","author":"","repo":"","keywords":[],)"
              R"("downloadUrl":"https://x/a.zip","sha256":"","permissions":[]})");
    EXPECT_EQ(
        records::to_json((*entries)[1]),
        R"({"id":"a","name":"A","version":"1","description":"","author":" Me ","repo":"","keywords":["k"],)"
        R"("downloadUrl":"u","sha256":"s","permissions":["ssh_exec","ui"]})");
    // As every record of the reader, an entry may also be written as the array of its ten values.
    auto values = parse_marketplace_feed(R"([["a","A","1","","","",[],"https://x/a.zip","",[]]])");
    ASSERT_TRUE(values) << values.message();
    EXPECT_EQ(values->at(0), (*entries)[0]);
    // Two entries of one id are both kept, in feed order.
    EXPECT_EQ((*entries)[2], (*entries)[0]);
}

TEST(MarketplaceFeed, FaultsRejectTheWholeFeed) {
    struct Case {
        std::string feed;
        std::string message;  // contained in the reader's words
    };
    const Case cases[] = {
        {R"({"entries":[]})", "invalid type: map, expected a sequence"},
        {"[" + kMinimal + "] x", "trailing characters"},
        {R"([{"id":"a","name":"A","version":"1","downloadUrl":"u"}])", "missing field `sha256`"},
        {R"([{"id":"a","name":"A","version":"1","downloadurl":"u","sha256":""}])",
         "missing field `downloadUrl`"},
        {R"([{"id":"a","id":"b","name":"A","version":"1","downloadUrl":"u","sha256":""}])",
         "duplicate field `id`"},
        {R"([{"id":null,"name":"A","version":"1","downloadUrl":"u","sha256":""}])", "invalid type: null"},
        {R"([{"id":"a","name":"A","version":1,"downloadUrl":"u","sha256":""}])", "invalid type: integer"},
        {R"([{"id":"a","name":"A","version":"1","downloadUrl":"u","sha256":"","keywords":["a",2]}])",
         "invalid type"},
        {R"([{"id":"a","name":"A","version":"1","downloadUrl":"u","sha256":"","permissions":["root"]}])",
         "unknown variant `root`"},
        {"[" + kMinimal + ",", "EOF"},
    };
    for (const Case& c : cases) {
        auto entries = parse_marketplace_feed(c.feed);
        ASSERT_FALSE(entries) << c.feed;
        EXPECT_NE(entries.message().find(c.message), std::string::npos)
            << c.feed << ": " << entries.message();
        EXPECT_NE(entries.message().find(" at line "), std::string::npos) << entries.message();
    }
}

}  // namespace
}  // namespace quorv::plugin
