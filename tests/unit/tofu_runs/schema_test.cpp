// Provider schemas: attribute kinds, flags and order, provider and type order, and the failures.
#include <gtest/gtest.h>

#include "records/records.hpp"
#include "tofu/readers/provider_schemas.hpp"

namespace quorv::tofu {
namespace {

// Parses one schema text that holds the unusual shapes together and checks how it is flattened
// into provider, resource and attribute records. Reading runs from provider to its resource and
// data source types to the attributes of each block, and every level is sorted, so the tests can
// address entries by index. The second test separates text that is not JSON from JSON without a
// usable provider_schemas object.
TEST(ProviderSchemas, AttributesTypesAndOrder) {
    const char* text = R"({"format_version":"1.0","provider_schemas":{
      "registry.opentofu.org/hashicorp/aws":{
        "provider":{"block":{"attributes":{"region":{"type":"string","optional":true,"description":"The region"}}}},
        "resource_schemas":{
          "aws_instance":{"block":{"attributes":{
            "zone":{"type":"string","required":true},
            "ami":{"type":"string","required":true,"computed":true},
            "tags":{"type":["map","string"],"optional":true},
            "id":{"type":"string","computed":true},
            "arn":{"type":"string","computed":true,"optional":true},
            "ports":{"type":["set","number"]},
            "cfg":{"type":["object",{"a":"string"}]},
            "pair":{"type":["tuple",["string"]]},
            "odd":{"type":[]},
            "blank":{"type":[""]},
            "secret":{"type":"number","sensitive":true,"optional":"yes"}},
            "block_types":{"ebs":{"block":{"attributes":{"size":{"type":"number"}}}}}}},
          "Aws_upper":{"block":{}}},
        "data_source_schemas":{"aws_ami":{"block":{"attributes":{"owners":{"type":["list","string"],"required":true}}}}}},
      "A/first":7}})";
    auto parsed = parse_provider_schemas(text);
    ASSERT_TRUE(parsed) << parsed.message();
    // `A/first` comes last in the text but first in the result, since providers are ordered by
    // source. Its value 7 is not an object, yet it gives an entry with empty lists instead of an
    // error.
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ(records::to_json((*parsed)[0]),
              R"({"source":"A/first","providerAttributes":[],"resourceSchemas":[],"dataSourceSchemas":[]})");
    const ProviderSchemaSummary& aws = (*parsed)[1];
    ASSERT_EQ(aws.resourceSchemas.size(), 2u);
    // Types are ordered by byte value, so the upper case `A` goes before `aws_instance`. A block
    // without attributes gives an empty list.
    EXPECT_EQ(aws.resourceSchemas[0].resourceType, "Aws_upper");
    EXPECT_TRUE(aws.resourceSchemas[0].attributes.empty());
    std::vector<std::pair<std::string, std::string>> names;
    for (const SchemaAttribute& a : aws.resourceSchemas[1].attributes) names.emplace_back(a.name, a.attrType);
    // Required attributes come first, then the others, each group by name. For an array type the
    // first element decides the kind: object becomes map, set becomes list, and tuple stays. An
    // empty array falls back to string, while `[""]` gives empty text. The nested block `ebs` adds
    // no row, so its `size` is absent.
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"ami", "string"},
                                                                       {"zone", "string"},
                                                                       {"arn", "string"},
                                                                       {"blank", ""},
                                                                       {"cfg", "map"},
                                                                       {"odd", "string"},
                                                                       {"pair", "tuple"},
                                                                       {"ports", "list"},
                                                                       {"secret", "number"},
                                                                       {"tags", "map"}}));
    EXPECT_EQ(
        records::to_json(aws.resourceSchemas[1].attributes.back()),
        R"({"name":"tags","attrType":"map","description":"","required":false,"optional":true,"computed":false,"sensitive":false})");
    // Index 8 is `secret` in the order checked above. Its `optional` is the text "yes", and only a
    // JSON boolean sets a flag, so it reads as false.
    EXPECT_TRUE(aws.resourceSchemas[1].attributes[8].sensitive);
    EXPECT_FALSE(aws.resourceSchemas[1].attributes[8].optional);
    EXPECT_EQ(aws.providerAttributes.at(0).description, "The region");
    EXPECT_EQ(aws.dataSourceSchemas.at(0).attributes.at(0).attrType, "list");
}

TEST(ProviderSchemas, Failures) {
    // A top level that is not an object and a provider_schemas that is not an object give the same
    // message.
    EXPECT_EQ(parse_provider_schemas("[]").message(), "Missing provider_schemas in JSON");
    EXPECT_EQ(parse_provider_schemas(R"({"provider_schemas":[]})").message(),
              "Missing provider_schemas in JSON");
    EXPECT_EQ(parse_provider_schemas("nope").message().rfind("Failed to parse schema JSON: ", 0), 0u);
    // An empty object is a valid answer with no providers, not a failure.
    auto empty = parse_provider_schemas(R"({"provider_schemas":{}})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace quorv::tofu
