// HCL literals of the generated configuration: escaping of quoted strings, attribute values from
// JSON, and variable values from their texts. A text that is a whole reference (var.x, local.x,
// module.m.out, data.type.name.attr, or a resource address with an attribute such as
// aws_vpc.main.id or kubernetes_namespace.app.metadata[0].name) is written as that expression,
// unquoted; every other text is a quoted, escaped string.
#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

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

// Whether `text` is one whole reference expression as the templates hold them.
bool is_reference(std::string_view text);

// The literal of an attribute value; empty (leave the attribute out) for an empty text, null, an
// array or an object. Numbers keep their JSON text (1.0 stays 1.0).
std::string value_to_hcl(const boost::json::value& value);

// The literal of a variable's text by its type: string quoted; number as is; bool in lower case;
// list and map as is when they begin with "[" or "{", else quoted.
std::string format_variable_value(std::string_view text, TofuVarType type);

}  // namespace quorv::tofu
