#include "recipe/scan.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The guard's answer for the line: its tables on the line as written and as the shell reads it,
// and its command rules word by word; the highest level wins.
guard::Classification classify_line(std::string_view code) {
    return guard::classify_command(code, guard::GuardLevel::sensitive);
}

}  // namespace

RecipeScan scan_recipe_danger(const Recipe& recipe) {
    RecipeScan scan;
    const std::string_view script = recipe.script;
    std::uint32_t number = 0;
    std::size_t start = 0;
    // A line whose code ends in a backslash goes on in the next one: the shell reads them as one
    // command, so they are classified together, the finding at the line where the command starts.
    std::string continued;
    std::uint32_t first_number = 0;
    std::string first_text;
    const auto classify = [&](std::string_view code, std::uint32_t at, std::string text) {
        auto verdict = classify_line(code);
        if (verdict.level == DangerLevel::benign) return;
        scan.findings.push_back(
            {at, std::move(text), verdict.level, verdict.reason.value_or("matched a risky pattern")});
        scan.found = std::max(scan.found, verdict.level);
    };
    while (start < script.size()) {
        const std::size_t lf = script.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? script.size() : lf;
        std::string_view line = script.substr(start, end - start);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        start = lf == std::string_view::npos ? script.size() : lf + 1;
        ++number;

        const std::string_view raw = line.substr(0, line.find('#'));
        const std::string_view code = text::trim_white_space(raw);
        if (code.empty() && continued.empty()) continue;
        if (is_opaque(code)) scan.opaque.push_back(number);
        if (continued.empty()) {
            first_number = number;
            first_text = std::string(text::trim_white_space(line));
        }
        if (raw.ends_with('\\')) {
            continued.append(raw.substr(0, raw.size() - 1));
            continue;
        }
        continued.append(raw);
        classify(text::trim_white_space(continued), first_number, std::exchange(first_text, {}));
        continued.clear();
    }
    if (!continued.empty())
        classify(text::trim_white_space(continued), first_number, std::exchange(first_text, {}));
    scan.declared = recipe.declared_danger;
    scan.danger = scan.declared ? std::max(*scan.declared, scan.found) : scan.found;
    scan.understated = scan.declared && *scan.declared < scan.found;
    return scan;
}

}  // namespace quorv::recipe
