/*
 * Checks the shape of a parsed theme document and, separately, the spelling of a theme id.
 * validate_theme goes from the top-level texts to the interface colours and then the terminal
 * palette, returning at the first failure, so later steps can rely on earlier ones. It does not
 * call is_valid_theme_id; a caller that needs both rules must apply both.
 */
#include "theme/document.hpp"

#include <boost/json/value.hpp>

#include <string>

namespace quorv::theme {

namespace {

bool is_id_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A missing member and one that is not a string both give null. The pointer refers into `o` and is
// valid only while that member lives unchanged.
const boost::json::string* string_member(const boost::json::object& o, std::string_view key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : it->value().if_string();
}

}  // namespace

Status validate_theme(const boost::json::value& theme) {
    const auto* doc = theme.if_object();
    if (!doc) return make_error("Theme must be a JSON object");
    for (std::string_view key : {"id", "name", "appearance"}) {
        const auto* s = string_member(*doc, key);
        if (!s || s->empty()) return make_error("Missing or empty \"" + std::string(key) + "\"");
    }
    // Dereferenced without a test because the loop above has already returned if this member is
    // missing or no string.
    const auto& appearance = *string_member(*doc, "appearance");
    if (appearance != "dark" && appearance != "light")
        return make_error("appearance must be \"dark\" or \"light\"");

    auto it = doc->find("colors");
    const auto* colors = it == doc->end() ? nullptr : it->value().if_object();
    if (!colors) return make_error("Missing \"colors\"");
    // A colour only has to be a string: its content is not examined, and members outside the list
    // are ignored.
    for (std::string_view key : kInterfaceColours)
        if (!string_member(*colors, key)) return make_error("Missing colors." + std::string(key));

    it = doc->find("terminal");
    const auto* terminal = it == doc->end() ? nullptr : it->value().if_object();
    if (!terminal) return make_error("Missing \"terminal\"");
    for (std::string_view key : kTerminalColours)
        if (!string_member(*terminal, key)) return make_error("Missing terminal." + std::string(key));
    return ok_status();
}

bool is_valid_theme_id(std::string_view id) noexcept {
    if (id.empty()) return false;
    for (char c : id)
        if (!is_id_char(c)) return false;
    return true;
}

Error invalid_theme_id(std::string_view id) {
    return make_error("Invalid theme id '" + std::string(id) + "'");
}

}  // namespace quorv::theme
