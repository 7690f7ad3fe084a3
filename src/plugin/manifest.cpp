#include "plugin/manifest.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <toml++/toml.h>

#include "records/records.hpp"

namespace quorv::plugin {

namespace json = boost::json;

namespace {

// The TOML value as the JSON value the record reader takes (dates and times as their text).
json::value json_of(const toml::node& node) {
    if (const auto* table = node.as_table()) {
        json::object out;
        for (const auto& [key, value] : *table) out[std::string(key.str())] = json_of(value);
        return out;
    }
    if (const auto* array = node.as_array()) {
        json::array out;
        for (const auto& value : *array) out.push_back(json_of(value));
        return out;
    }
    if (const auto* text = node.as_string()) return json::value(text->get());
    if (const auto* integer = node.as_integer()) return json::value(integer->get());
    if (const auto* floating = node.as_floating_point()) return json::value(floating->get());
    if (const auto* boolean = node.as_boolean()) return json::value(boolean->get());
    std::string text;
    if (const auto* date = node.as_date()) text = (std::ostringstream{} << date->get()).str();
    else if (const auto* time = node.as_time()) text = (std::ostringstream{} << time->get()).str();
    else if (const auto* stamp = node.as_date_time()) text = (std::ostringstream{} << stamp->get()).str();
    return json::value(text);
}

}  // namespace

Result<PluginManifest> read_manifest(std::string_view text) {
    toml::table document;
    try {
        document = toml::parse(text);
    } catch (const toml::parse_error& error) {
        const toml::source_position where = error.source().begin;
        return make_error(std::string(error.description()) + " at line " + std::to_string(where.line) +
                          " column " + std::to_string(where.column));
    }
    return records::from_value<PluginManifest>(json_of(document));
}

std::chrono::milliseconds hook_time_limit(const PluginManifest& manifest) {
    constexpr std::uint64_t kDefault = 5000;
    constexpr std::uint64_t kCeiling = 30000;
    const std::uint64_t ms = std::min(manifest.hook_timeout_ms.value_or(kDefault), kCeiling);
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace quorv::plugin
