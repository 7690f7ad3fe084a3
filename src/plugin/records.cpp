/*
 * Holds the record functions that cannot or need not stand in the header: the comparisons of the
 * two nesting elements and the log form of a status.
 */
#include "plugin/records.hpp"

#include <fmt/format.h>

#include <variant>

namespace quorv::plugin {

namespace element {
// Defined here because comparing the children needs UiElement complete, which it is not yet where
// Row is declared.
bool Row::operator==(const Row& other) const {
    return children == other.children;
}
bool Column::operator==(const Column& other) const {
    return children == other.children;
}
}  // namespace element

std::string debug_form(const PluginStatus& status) {
    struct Form {
        std::string operator()(const status::Loaded&) const { return "Loaded"; }
        std::string operator()(const status::Running&) const { return "Running"; }
        std::string operator()(const status::Disabled&) const { return "Disabled"; }
        // Quotes, backslashes and line breaks are escaped, so a message holding a line feed stays
        // on one log line.
        std::string operator()(const status::Error& e) const {
            std::string quoted;
            for (char c : e.message) {
                if (c == '"' || c == '\\') quoted += '\\';
                if (c == '\n') {
                    quoted += "\\n";
                    continue;
                }
                quoted += c;
            }
            return fmt::format("Error {{ message: \"{}\" }}", quoted);
        }
    };
    return std::visit(Form{}, status.as_variant());
}

}  // namespace quorv::plugin
