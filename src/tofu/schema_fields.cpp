/*
 * Turns each schema attribute into one form field, in the same order, leaving defaultValue and
 * options unset.
 */
#include "tofu/schema_fields.hpp"

namespace quorv::tofu {

std::vector<CatalogField> schema_attributes_to_fields(std::span<const SchemaAttribute> attributes) {
    std::vector<CatalogField> fields;
    fields.reserve(attributes.size());
    for (const SchemaAttribute& a : attributes) {
        CatalogField f;
        f.name = a.name;
        f.label = a.name;
        // The name instance_type gets the label "instance type"; f.name keeps the underscore.
        for (char& c : f.label)
            if (c == '_') c = ' ';
        // Sensitive is tested first, so a sensitive number is still a sensitive field. Types such
        // as "list" and "map" become string.
        if (a.sensitive)
            f.fieldType = FieldType::sensitive;
        else if (a.attrType == "bool")
            f.fieldType = FieldType::boolean;
        else if (a.attrType == "number")
            f.fieldType = FieldType::number;
        else
            f.fieldType = FieldType::string;
        f.required = a.required;
        if (!a.description.empty()) f.helpText = a.description;
        fields.push_back(std::move(f));
    }
    return fields;
}

}  // namespace quorv::tofu
