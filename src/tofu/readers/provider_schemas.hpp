// The provider schemas that "providers schema -json" prints, read into one summary per provider:
// its own configuration attributes and the top-level attributes of each of its resource and
// data-source types (computed-only attributes left out, required ones first, then by name).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"
#include "tofu/schema_fields.hpp"

namespace quorv::tofu {

struct ResourceSchema {
    std::string resourceType;
    std::vector<SchemaAttribute> attributes;
    bool operator==(const ResourceSchema&) const = default;
};
BOOST_DESCRIBE_STRUCT(ResourceSchema, (), (resourceType, attributes))

struct ProviderSchemaSummary {
    std::string source;
    std::vector<SchemaAttribute> providerAttributes;
    std::vector<ResourceSchema> resourceSchemas;
    std::vector<ResourceSchema> dataSourceSchemas;
    bool operator==(const ProviderSchemaSummary&) const = default;
};
BOOST_DESCRIBE_STRUCT(ProviderSchemaSummary, (),
                      (source, providerAttributes, resourceSchemas, dataSourceSchemas))

// One summary per provider in byte order of its source; "Failed to parse schema JSON: {}" for text
// that is not JSON, "Missing provider_schemas in JSON" without that object at the root.
Result<std::vector<ProviderSchemaSummary>> parse_provider_schemas(std::string_view text);

}  // namespace quorv::tofu
