/*
 * Turns the JSON text of provider schemas into summary records in three nested steps:
 * parse_provider_schemas walks the providers, schemas_of the types under one provider, and
 * attributes_of the attributes of one schema. These steps visit their objects through sorted, so
 * the order of the result does not depend on the order of keys in the input. Below the root, a
 * missing piece gives an empty list and not an error.
 */
#include "tofu/readers/provider_schemas.hpp"

#include <boost/json/object.hpp>

#include <algorithm>
#include <map>

#include "tofu/readers/json_text.hpp"

namespace quorv::tofu {

namespace json = boost::json;

namespace {

// A key that is absent, null or otherwise not a boolean, such as the string "true", counts as
// false.
bool flag(const json::object& a, std::string_view key) {
    const json::value* v = a.if_contains(key);
    return v != nullptr && v->is_bool() && v->get_bool();
}

// A type is either a plain word or an array whose first element names the collection: ["set",
// "string"] gives "list", ["object", {...}] gives "map", and ["tuple", [...]] stays "tuple". Other
// shapes fall back to "string".
std::string attr_type(const json::value* type) {
    if (type == nullptr) return "string";
    if (type->is_string()) return std::string(type->get_string());
    if (const json::array* a = type->if_array(); a != nullptr && !a->empty() && a->front().is_string()) {
        const std::string_view word = a->front().get_string();
        if (word == "list" || word == "set") return "list";
        if (word == "map" || word == "object") return "map";
        return std::string(word);
    }
    return "string";
}

// The members of an object in byte order of their keys.
std::map<std::string, const json::value*> sorted(const json::object& o) {
    std::map<std::string, const json::value*> m;
    // The map copies the keys but only points at the values, so the parsed document must outlive
    // it.
    for (const auto& e : o) m.emplace(std::string(e.key()), &e.value());
    return m;
}

std::vector<SchemaAttribute> attributes_of(const json::value* schema) {
    std::vector<SchemaAttribute> list;
    if (schema == nullptr) return list;
    const json::value* block = member(*schema, "block");
    const json::value* attributes = block == nullptr ? nullptr : member(*block, "attributes");
    if (attributes == nullptr || !attributes->is_object()) return list;
    for (const auto& [name, value] : sorted(attributes->get_object())) {
        SchemaAttribute a;
        a.name = name;
        if (const json::object* o = value->if_object()) {
            a.required = flag(*o, "required");
            a.optional = flag(*o, "optional");
            a.computed = flag(*o, "computed");
            a.sensitive = flag(*o, "sensitive");
            a.attrType = attr_type(o->if_contains("type"));
            a.description = text_member(*value, "description");
        } else {
            a.attrType = "string";
        }
        // Drops values that only the provider sets; an attribute both optional and computed stays,
        // since a user may still fill it in.
        if (a.computed && !a.required && !a.optional) continue;
        list.push_back(std::move(a));
    }
    // Stability keeps the name order inside each group: optional ami, required name and required
    // zone become name, zone, ami.
    std::stable_sort(list.begin(), list.end(), [](const SchemaAttribute& x, const SchemaAttribute& y) {
        return x.required && !y.required;
    });
    return list;
}

std::vector<ResourceSchema> schemas_of(const json::value& provider, std::string_view key) {
    std::vector<ResourceSchema> list;
    const json::value* types = member(provider, key);
    if (types == nullptr || !types->is_object()) return list;
    for (const auto& [name, value] : sorted(types->get_object()))
        list.push_back({name, attributes_of(value)});
    return list;
}

}  // namespace

Result<std::vector<ProviderSchemaSummary>> parse_provider_schemas(std::string_view text) {
    auto parsed = parse_tool_json(text);
    if (!parsed)
        return make_error(Errc::invalid_argument, "Failed to parse schema JSON: " + parsed.message());
    const json::value* providers = member(*parsed, "provider_schemas");
    // An empty provider_schemas object passes this check and gives an empty list.
    if (providers == nullptr || !providers->is_object())
        return make_error(Errc::invalid_argument, "Missing provider_schemas in JSON");
    std::vector<ProviderSchemaSummary> list;
    for (const auto& [source, value] : sorted(providers->get_object())) {
        ProviderSchemaSummary p;
        p.source = source;
        p.providerAttributes = attributes_of(member(*value, "provider"));
        p.resourceSchemas = schemas_of(*value, "resource_schemas");
        p.dataSourceSchemas = schemas_of(*value, "data_source_schemas");
        list.push_back(std::move(p));
    }
    return list;
}

}  // namespace quorv::tofu
