// A list answer read as it arrives: the items it hands over, whatever the pieces the bytes come in,
// are those of the whole document; answers that are no list fail with their sentence; an item past
// its size and a sink that refuses end the reading at once.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "k8s/list_reader.hpp"

namespace quorv::k8s {
namespace {

namespace json = boost::json;

struct Read {
    std::vector<std::string> items;  // each as JSON text
    std::string failure;             // "" on success
    int restarts = 0;
};

Read read(std::string_view answer, std::size_t step, ListLimits limits = {}) {
    Read out;
    ListReader reader(
        [&](const json::value& item) {
            out.items.push_back(json::serialize(item));
            return ok_status();
        },
        [&] {
            out.items.clear();
            ++out.restarts;
        },
        limits);
    Status status = ok_status();
    for (std::size_t at = 0; at < answer.size() && status; at += step)
        status = reader.push(answer.substr(at, step));
    if (status) status = reader.finish();
    if (!status) out.failure = status.message();
    return out;
}

struct Case {
    const char* answer;
    std::vector<std::string> items;
    const char* failure;
};

TEST(KubeListReader, ItemsAndFailuresAreThoseOfTheWholeDocumentInAnyPieces) {
    const std::vector<Case> cases = {
        {R"({"kind":"PodList","metadata":{"resourceVersion":"7"},"items":[{"a":1},{"b":[2,{"c":"d"}]}]})",
         {R"({"a":1})", R"({"b":[2,{"c":"d"}]})"},
         ""},
        // Members beside the items, before and after, nested like items, are not items.
        {R"({"metadata":{"x":{"y":{}}},"items":[{"n":"é\u0041"}],"extra":[{"z":1}]})", {R"({"n":"éA"})"}, ""},
        {R"({"kind":"List","items":null})", {}, ""},
        {R"({"kind":"List"})", {}, ""},
        {R"(  {"items":[]}  )", {}, ""},
        // The last of two `items` counts, as a whole-document reading keeps it.
        {R"({"items":[{"first":1},7],"items":[{"second":2}]})", {R"({"second":2})"}, ""},
        // Of one item's repeated members the later counts.
        {R"({"items":[{"k":1,"k":2}]})", {R"({"k":2})"}, ""},
        {R"({"items":[]})"
         "x",
         {},
         "The answer is not JSON: extra data"},
        {R"({"items":[{"a":1})", {}, "The answer is not JSON: incomplete JSON"},
        {R"({"metadata":{}})", {}, "The answer is not a list"},
        {R"([{"a":1}])", {}, "The answer is not a list"},
        {R"({"items":null})", {}, "The answer is not a list"},
        {R"({"kind":"PodList","items":{"a":1}})", {}, "The answer's items are not a list"},
        {R"({"kind":"PodList","items":"many"})", {}, "The answer's items are not a list"},
        {R"({"items":[{"a":1},[1],{"b":2}]})", {}, "An item of the list is not an object"},
        {R"({"items":[{"a":1},null]})", {}, "An item of the list is not an object"},
    };
    for (const Case& c : cases) {
        for (std::size_t step : {std::size_t{100000}, std::size_t{1}, std::size_t{3}}) {
            const Read got = read(c.answer, step);
            EXPECT_EQ(got.failure, c.failure) << c.answer << " in pieces of " << step;
            if (got.failure.empty()) {
                EXPECT_EQ(got.items, c.items) << c.answer << " in pieces of " << step;
            }
        }
    }
}

TEST(KubeListReader, DeepNestingIsRefusedAsAWholeDocumentReadingRefusesIt) {
    std::string deep = R"({"items":[{"a":)";
    for (int i = 0; i < 40; ++i) deep += "[";
    for (int i = 0; i < 40; ++i) deep += "]";
    deep += "}]}";
    boost::system::error_code ec;
    (void)json::parse(deep, ec);
    ASSERT_TRUE(ec);
    EXPECT_EQ(read(deep, 1).failure, "The answer is not JSON: " + ec.message());
}

TEST(KubeListReader, AnItemPastItsSizeEndsTheReadingWithoutBuildingIt) {
    // One item with a string of 2 MiB, sent in pieces: refused as soon as its bound is passed.
    const std::string big(2 * 1024 * 1024, 'x');
    const std::string answer = R"({"items":[{"small":1},{"big":")" + big + R"("}]})";
    const Read got = read(answer, 4096, ListLimits{.item_bytes = 1024 * 1024});
    EXPECT_EQ(got.failure, "An item of the list is larger than 1 MiB");
    EXPECT_EQ(got.items, std::vector<std::string>{R"({"small":1})"});
    // Many small values weigh too, not only the text.
    std::string many = R"({"items":[{"a":[)";
    for (int i = 0; i < 100000; ++i) many += "0,";
    many += "0]}]}";
    EXPECT_EQ(read(many, 65536, ListLimits{.item_bytes = 1024 * 1024}).failure,
              "An item of the list is larger than 1 MiB");
}

TEST(KubeListReader, ARefusingSinkEndsTheReadingWithItsSentence) {
    int seen = 0;
    ListReader reader(
        [&](const json::value&) -> Status {
            if (++seen == 2) return make_error(Errc::invalid_argument, "Enough rows.");
            return ok_status();
        },
        [] {});
    const Status pushed = reader.push(R"({"items":[{"a":1},{"b":2},{"c":3}]})");
    ASSERT_FALSE(pushed.ok());
    EXPECT_EQ(pushed.message(), "Enough rows.");
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(reader.push("garbage").message(), "Enough rows.");
    EXPECT_EQ(reader.finish().message(), "Enough rows.");
}

}  // namespace
}  // namespace quorv::k8s
