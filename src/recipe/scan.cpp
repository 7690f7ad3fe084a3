#include "recipe/scan.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "guard/classify.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace quorv::recipe {

namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [text](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

// A line that fetches code and hands it to a shell or eval in the same breath.
bool is_opaque(std::string_view code) {
    const std::string lowered = text::ascii_lower(code);
    return contains_any(lowered, {"curl ", "wget ", "fetch "}) &&
           contains_any(lowered, {"| sh", "| bash", "|sh", "|bash", "eval "});
}

}  // namespace

RecipeScan scan_recipe_danger(const Recipe& recipe) {
    RecipeScan scan;
    const std::string_view script = recipe.script;
    std::uint32_t number = 0;
    std::size_t start = 0;
    while (start < script.size()) {
        const std::size_t lf = script.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? script.size() : lf;
        std::string_view line = script.substr(start, end - start);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        start = lf == std::string_view::npos ? script.size() : lf + 1;
        ++number;

        const std::string_view code = text::trim_white_space(line.substr(0, line.find('#')));
        if (code.empty()) continue;
        if (is_opaque(code)) scan.opaque.push_back(number);
        auto verdict = guard::classify_command(code, guard::GuardLevel::sensitive);
        if (verdict.level == DangerLevel::benign) continue;
        scan.findings.push_back({number, std::string(text::trim_white_space(line)), verdict.level,
                                 verdict.reason.value_or("matched a risky pattern")});
        scan.found = std::max(scan.found, verdict.level);
    }
    scan.declared = recipe.declared_danger;
    scan.danger = scan.declared ? std::max(*scan.declared, scan.found) : scan.found;
    scan.understated = scan.declared && *scan.declared < scan.found;
    return scan;
}

}  // namespace quorv::recipe
