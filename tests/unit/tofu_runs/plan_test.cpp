// The saved plan's summary: actions, attribute changes, sensitivity, outputs and the one failure.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "records/records.hpp"
#include "tofu/readers/plan_summary.hpp"

namespace quorv::tofu {
namespace {

namespace json = boost::json;

// Feeds small JSON texts to the plan reader and compares what comes back with exact expectations.
// The first test hands parsed `actions` values straight to plan_action_from_actions; the others go
// through parse_plan_json, which yields either a summary or a failure with a message. One test
// serialises the whole summary with records::to_json, so order and number form count too, while
// the rest look at single fields. The tests share no state.
TEST(PlanSummary, ActionsTable) {
    // The rows fix the fallbacks. A delete and create pair is a replace in either order, and
    // elements that are not strings are skipped, so `["read", 1]` is read and `[1, 2]` is the same
    // as an empty list. Words that match no known case give update, and a value that is not an
    // array gives noOp.
    const std::pair<const char*, PlanAction> cases[] = {
        {R"(["delete","create"])", PlanAction::replace},
        {R"(["create","delete"])", PlanAction::replace},
        {R"(["no-op"])", PlanAction::noOp},
        {R"(["read"])", PlanAction::read},
        {R"([])", PlanAction::noOp},
        {R"(["create","update"])", PlanAction::update},
        {R"(["forget"])", PlanAction::update},
        {R"(["read", 1])", PlanAction::read},
        {R"([1, 2])", PlanAction::noOp},
        {R"(["create"])", PlanAction::create},
        {R"(["delete"])", PlanAction::delete_},
        {R"(["a","b","c"])", PlanAction::update},
        {R"("create")", PlanAction::noOp},
    };
    for (const auto& [text, action] : cases) {
        const json::value v = json::parse(text);
        EXPECT_EQ(plan_action_from_actions(&v), action) << text;
    }
    EXPECT_EQ(plan_action_from_actions(nullptr), PlanAction::noOp);
}

TEST(PlanSummary, ChangesAndTheirAttributes) {
    // The create has a null `before`, so each member of `after` gets a row, even `tags`, whose
    // value is null on both sides. `password` is marked sensitive but is no member of `after`, so
    // it gets no row.
    const char* plan = R"({
      "resource_changes": [
        {"address":"aws_instance.web","type":"aws_instance","name":"web","provider_name":"registry.opentofu.org/hashicorp/aws",
         "change":{"actions":["create"],"before":null,"after":{"tags":null,"ami":"ami-1"},"after_sensitive":{"password":true}}},
        {"address":"aws_db.main","type":"aws_db","name":7,"change":{"actions":["update"],
         "before":{"size":1,"same":{"a":[1,2],"b":"x"},"n":1,"tags":{"k":"v"}},
         "after":{"size":2,"same":{"b":"x","a":[1,2]},"n":1.0,"tags":{"k":"v"}},
         "after_sensitive":{"tags":{"secret":true}}}},
        {"address":"aws_db.old","change":{"actions":["delete"],"before":{"password":"p"},"after":null,
         "before_sensitive":{"password":true}}},
        {"address":"null_resource.x"}
      ],
      "output_changes": {"b":{"actions":["update"]},"a":{"actions":["create"]},"c":{}}
    })";
    auto summary = parse_plan_json(plan);
    ASSERT_TRUE(summary) << summary.message();
    // Resources keep the order of the plan, while attributes and outputs come out sorted by name.
    // In aws_db.main, `n` counts as changed because 1 and 1.0 differ as JSON numbers, but `same`
    // does not, since the order of object keys is ignored. A name that is not a string, such as 7,
    // becomes empty text.
    EXPECT_EQ(
        records::to_json(*summary),
        R"({"resourceChanges":[)"
        R"({"address":"aws_instance.web","resourceType":"aws_instance","name":"web","provider":"registry.opentofu.org/hashicorp/aws","action":"create","attributeChanges":[)"
        R"({"attribute":"ami","oldValue":null,"newValue":"ami-1","sensitive":false},)"
        R"({"attribute":"tags","oldValue":null,"newValue":null,"sensitive":false}]},)"
        R"({"address":"aws_db.main","resourceType":"aws_db","name":"","provider":"","action":"update","attributeChanges":[)"
        R"({"attribute":"n","oldValue":1,"newValue":1.0,"sensitive":false},)"
        R"({"attribute":"size","oldValue":1,"newValue":2,"sensitive":false}]},)"
        R"({"address":"aws_db.old","resourceType":"","name":"","provider":"","action":"delete","attributeChanges":[)"
        R"({"attribute":"password","oldValue":"p","newValue":null,"sensitive":true}]},)"
        R"({"address":"null_resource.x","resourceType":"","name":"","provider":"","action":"noOp","attributeChanges":[]}],)"
        R"("outputChanges":[{"name":"a","action":"create"},{"name":"b","action":"update"},{"name":"c","action":"noOp"}],)"
        R"("hasChanges":true})");
}

TEST(PlanSummary, SensitivityFlagsNestedValues) {
    // The mark for `tags` is an object naming a key that `tags` does not even hold, and still the
    // whole attribute is flagged.
    auto summary = parse_plan_json(
        R"({"resource_changes":[{"change":{"actions":["update"],"before":{"tags":{"a":1}},"after":{"tags":{"a":2},"user_data":"x"},
            "after_sensitive":{"tags":{"secret":true},"user_data":true}}}]})");
    ASSERT_TRUE(summary);
    const auto& changes = summary->resourceChanges.at(0).attributeChanges;
    // The indexes below rely on this size, so a mismatch has to end the test here.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].sensitive);  // tags
    EXPECT_TRUE(changes[1].sensitive);  // user_data
}

TEST(PlanSummary, EmptyAndOnlyOutputsAndFailures) {
    auto empty = parse_plan_json("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(records::to_json(*empty), R"({"resourceChanges":[],"outputChanges":[],"hasChanges":false})");
    // Neither the created output nor the no-op resource sets hasChanges; a read, as the next case
    // shows, does.
    auto outputs = parse_plan_json(
        R"({"output_changes":{"x":{"actions":["create"]}},"resource_changes":[{"change":{"actions":["no-op"]}}]})");
    ASSERT_TRUE(outputs);
    EXPECT_FALSE(outputs->hasChanges);
    auto read = parse_plan_json(R"({"resource_changes":[{"change":{"actions":["read"]}}]})");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->hasChanges);
    for (const char* bad : {"", "{", "{} x", "[1,]"}) {
        auto failed = parse_plan_json(bad);
        ASSERT_FALSE(failed) << bad;
        EXPECT_EQ(failed.message().rfind("Failed to parse plan JSON: ", 0), 0u) << failed.message();
        EXPECT_NE(failed.message().find(" at line 1 column "), std::string::npos) << failed.message();
    }
    // Valid JSON whose top level is not an object still parses, and blanks around it are accepted.
    EXPECT_TRUE(parse_plan_json("  [1]\n"));
}

}  // namespace
}  // namespace quorv::tofu
