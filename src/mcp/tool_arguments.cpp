#include "mcp/tool_arguments.hpp"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include <cmath>
#include <cstdint>

namespace quorv::mcp {

namespace json = boost::json;

namespace {

// A JSON number that is a whole number (1 and 1.0 alike), as JSON Schema's "integer" reads it.
std::optional<double> whole_number(const json::value& v) {
    if (v.is_int64()) return static_cast<double>(v.get_int64());
    if (v.is_uint64()) return static_cast<double>(v.get_uint64());
    if (v.is_double() && std::isfinite(v.get_double()) && std::floor(v.get_double()) == v.get_double())
        return v.get_double();
    return std::nullopt;
}

std::optional<std::string> member_problem(std::string_view name, const json::object& property,
                                          const json::value& value) {
    const json::value* type = property.if_contains("type");
    const std::string_view kind =
        type != nullptr && type->is_string() ? std::string_view(type->get_string()) : "";
    const std::string quoted = "`" + std::string(name) + "`";
    if (kind == "string") {
        if (!value.is_string()) return quoted + " must be a string.";
    } else if (kind == "integer") {
        const std::optional<double> n = whole_number(value);
        const json::value* low = property.if_contains("minimum");
        const json::value* high = property.if_contains("maximum");
        std::string range;
        if (low != nullptr && high != nullptr)
            range = " from " + json::serialize(*low) + " to " + json::serialize(*high);
        if (!n) return quoted + " must be an integer" + range + ".";
        if ((low != nullptr && whole_number(*low) && *n < *whole_number(*low)) ||
            (high != nullptr && whole_number(*high) && *n > *whole_number(*high)))
            return quoted + " must be an integer" + range + ".";
    } else if (kind == "array") {
        if (!value.is_array()) return quoted + " must be an array of strings.";
        for (const json::value& item : value.get_array())
            if (!item.is_string()) return quoted + " must be an array of strings.";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> argument_problem(std::string_view tool, const json::object& schema,
                                            const json::value* arguments) {
    const std::string lead = "Invalid arguments for `" + std::string(tool) + "`: ";
    static const json::object kNone;
    if (arguments != nullptr && !arguments->is_object()) return lead + "`arguments` must be an object.";
    const json::object& given = arguments != nullptr ? arguments->get_object() : kNone;
    const json::value* properties_value = schema.if_contains("properties");
    const json::object& properties =
        properties_value != nullptr && properties_value->is_object() ? properties_value->get_object() : kNone;
    if (const json::value* required = schema.if_contains("required");
        required != nullptr && required->is_array())
        for (const json::value& name : required->get_array())
            if (name.is_string() && !given.contains(name.get_string()))
                return lead + "`" + std::string(name.get_string()) + "` is required.";
    for (const auto& member : given) {
        const json::value* property = properties.if_contains(member.key());
        if (property == nullptr || !property->is_object())
            return lead + "`" + std::string(member.key()) + "` is not an argument of this tool.";
        if (auto problem = member_problem(member.key(), property->get_object(), member.value()))
            return lead + *problem;
    }
    return std::nullopt;
}

}  // namespace quorv::mcp
