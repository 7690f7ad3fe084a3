// The values that a prepared recipe command must carry literally into a shell, the recipe that
// prints a digest of each, and what the shell must then print.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "recipe/prepare.hpp"

namespace quorv::recipe::testing {

struct TypedCase {
    std::string name;
    std::string value;
};

inline const std::vector<TypedCase>& typed_cases() {
    static const std::vector<TypedCase> cases{
        {"QUOTE", "it's a 'quoted' word"},
        {"DOLLAR", "$HOME and $(id -u) and ${PATH}"},
        {"BACKQUOTE", "`uname` and \\` too"},
        {"NEWLINE", "two\nlines\n"},
        {"MIXED", "\"dq\" \\ back; exit 1 # not a comment"},
        {"UNICODE", "\xC3\xBCn\xC3\xAF \xE2\x9C\x93"},
    };
    return cases;
}

// What sha256sum prints for `value` ("<hex>  -").
inline std::string digest_line(const std::string& value) {
    const auto digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
    return crypto::hex_encode(digest) + "  -";
}

// Whether `out` holds, in order, every digest line, the end of the script and then "unset" for
// every parameter.
inline bool typed_output_complete(const std::string& out) {
    std::size_t at = 0;
    for (const TypedCase& c : typed_cases()) {
        at = out.find(digest_line(c.value), at);
        if (at == std::string::npos) return false;
    }
    at = out.find("recipe-finished", at);
    if (at == std::string::npos) return false;
    for (std::size_t i = 0; i < typed_cases().size(); ++i) {
        at = out.find("left:unset", at);
        if (at == std::string::npos) return false;
        ++at;
    }
    return true;
}

// A recipe whose script prints "<sha256 of the value>  -" for each case, in order.
inline Recipe digest_recipe() {
    Recipe r;
    r.id = "digests";
    r.name = "Digests";
    for (const TypedCase& c : typed_cases()) {
        r.params.push_back({c.name, c.name, ""});
        r.script += "printf '%s' \"$" + c.name + "\" | sha256sum\n";
    }
    r.script += "echo \"recipe-\"\"finished\"\n";
    return r;
}

// The command line typed into the shell, followed by a line that shows whether the first
// parameter is still set in the shell itself.
inline std::string typed_input() {
    std::map<std::string, std::string> values;
    for (const TypedCase& c : typed_cases()) values[c.name] = c.value;
    auto built = build_recipe_command(digest_recipe(), values);
    std::string text = std::get<PreparedCommand>(built).command;
    for (const TypedCase& c : typed_cases()) text += "echo \"left:${" + c.name + "-unset}\"\n";
    return text;
}

}  // namespace quorv::recipe::testing
