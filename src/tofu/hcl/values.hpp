// HCL literals of the generated configuration: escaping of quoted strings, attribute values from
// JSON, and variable values from their texts. A text that is one whole reference to something the
// project declares (var.x of a declared or generated variable, local.x, module.m.out,
// data.type.name.attr, or a resource address with an attribute such as aws_vpc.main.id or
// kubernetes_namespace.app.metadata[0].name) is written as that expression, unquoted; every other
// text is a quoted, escaped string ("app_server.example.com", "local.lan"), in which "${" stays an
// interpolation only around such a reference and every other "${" and "%{" is doubled.
#pragma once

#include <boost/json/value.hpp>

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tofu/catalog/catalog.hpp"
#include "tofu/project/project_record.hpp"

namespace quorv::tofu {

// Backslash, double quote and line feed escaped, in that order; "${" passes unchanged.
std::string hcl_escape(std::string_view text);
// `text` escaped inside double quotes.
std::string hcl_quoted(std::string_view text);
// A name, label or description inside double quotes that never reads as a template: escaped as
// `hcl_quoted` does, with "${" and "%{" doubled to "$${" and "%%{" (block labels take no
// template, and a description must not refer to anything).
std::string hcl_literal(std::string_view text);

// What a project declares, and the generated files add, that a reference may name.
struct Declared {
    std::set<std::string> variables;  // the project's, the secrets' and the passphrase's
    std::set<std::string> locals;
    std::set<std::string> modules;
    std::set<std::pair<std::string, std::string>> data;       // type, name
    std::set<std::pair<std::string, std::string>> resources;  // type, name
};

// The names of `project` (with the secret variables named after the catalogues' sensitive fields).
Declared declared_names(const TofuProject& project, std::span<const ProviderCatalogEntry> providers,
                        std::span<const ResourceCatalogEntry> resources);

// Whether `text` is one whole reference expression to something `declared` holds.
bool is_reference(std::string_view text, const Declared& declared);

// `text` as a quoted string: escaped, "${" kept only around a whole reference to something
// `declared` holds (none: never), every other "${" and every "%{" doubled.
std::string hcl_text(std::string_view text, const Declared* declared);

// The literal of an attribute value; empty (leave the attribute out) for an empty text, null, an
// array or an object. Numbers keep their JSON text (1.0 stays 1.0).
std::string value_to_hcl(const boost::json::value& value, const Declared& declared);

// The literal of a variable's text by its type (a default or an environment's value, where
// nothing may be referred to): string quoted with "${" and "%{" doubled; a number as is when it
// is one, else quoted; bool true or false in any case, else quoted; a list as is when it begins
// with "[" and keeps to one line, else its comma-separated items as a list of strings; a map as
// is when it begins with "{" and keeps to one line, else quoted.
std::string format_variable_value(std::string_view text, TofuVarType type);

}  // namespace quorv::tofu
