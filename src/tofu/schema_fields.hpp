// Form fields built from a provider schema's attributes (the OpenTofu resource forms).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::tofu {

// One attribute as attributes_of reads it from a provider schema and schema_attributes_to_fields
// turns it into a field.
struct SchemaAttribute {
    std::string name;
    // A simplified word: attributes_of stores sets and lists as "list", maps and objects as "map",
    // and an absent type as "string".
    std::string attrType;
    std::string description;
    bool required = false;
    bool optional = false;
    // attributes_of drops an attribute that is computed but neither required nor optional, so in
    // its lists this flag comes with one of those two.
    bool computed = false;
    bool sensitive = false;
    bool operator==(const SchemaAttribute&) const = default;
};
BOOST_DESCRIBE_STRUCT(SchemaAttribute, (),
                      (name, attrType, description, required, optional, computed, sensitive))

enum class FieldType { string, number, boolean, select, sensitive };
BOOST_DESCRIBE_ENUM(FieldType, string, number, boolean, select, sensitive)

struct CatalogOption {
    std::string label;
    std::string value;
    bool operator==(const CatalogOption&) const = default;
};
BOOST_DESCRIBE_STRUCT(CatalogOption, (), (label, value))

struct CatalogField {
    std::string name;
    std::string label;
    FieldType fieldType = FieldType::string;
    bool required = false;
    std::optional<std::string> defaultValue;
    std::vector<CatalogOption> options;
    // Left unset, not set to an empty string, when the attribute has no description.
    std::optional<std::string> helpText;
    bool operator==(const CatalogField&) const = default;
};
BOOST_DESCRIBE_STRUCT(CatalogField, (), (name, label, fieldType, required, defaultValue, options, helpText))

std::vector<CatalogField> schema_attributes_to_fields(std::span<const SchemaAttribute> attributes);

}  // namespace quorv::tofu

// The names follow the order of the enumerators, so a new enumerator needs its name at the same
// position; boolean is written "bool".
template <>
struct quorv::records::record_traits<quorv::tofu::FieldType> {
    static constexpr std::string_view names[] = {"string", "number", "bool", "select", "sensitive"};
};
