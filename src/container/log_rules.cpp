/*
 * Decides which saved rules offer log files for a container or pod and turns them into labelled
 * choices. log_choices drives this: it goes through the rules by rank, tests each scope with
 * rule_applies, expands the paths with expand_rule_path and names the result with choice_label.
 * generalise_host_paths goes the other way and turns concrete paths into a pattern for a host
 * rule. remember_rule and forget_rule edit a list owned by the caller and know a rule by its scope
 * and paths; the label plays no part.
 */
#include "container/log_rules.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "container/log_files.hpp"

namespace quorv::container {

namespace {

// 0: container rules, 1: service and pod container rules, 2: host rules.
int rule_rank(const records::LogScope& scope) {
    // log_choices loops over ranks 0 to 2, so a rule given a higher rank here would not be offered
    // until that loop is widened.
    if (std::holds_alternative<records::log_scope::Container>(scope)) return 0;
    if (std::holds_alternative<records::log_scope::Host>(scope)) return 2;
    return 1;
}

std::string_view file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search goes on after the inserted text, so replacing "service" with "{service}" does not
    // find its own result again. `from` must not be empty, as an empty match would be found
    // without end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

Status check_log_rules(const std::vector<records::LogRule>& rules) {
    if (rules.size() > kMaxLogRules) return make_error(Errc::invalid_argument, "Too many saved log sources");
    for (const auto& rule : rules) {
        // Only the verdict is used; the trimmed list without repeats that check_file_paths returns
        // is dropped. A rule without a usable path fails too.
        if (auto checked = check_file_paths(rule.paths); !checked.ok()) return std::move(checked).error();
    }
    return ok_status();
}

bool rule_applies(const records::LogScope& scope, const LogTarget& target) {
    return std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, records::log_scope::Service>) {
                return target.project == s.project && target.service == s.service;
            } else if constexpr (std::is_same_v<S, records::log_scope::Container>) {
                return target.name == s.name;
            } else if constexpr (std::is_same_v<S, records::log_scope::PodContainer>) {
                return target.namespace_ == s.namespace_ && target.container == s.container;
            } else {
                // This branch takes whatever scope has no branch above, so a new kind of scope
                // would apply to every target until it gets its own test.
                return true;
            }
        },
        scope.as_variant());
}

std::string expand_rule_path(std::string_view path, const LogTarget& target) {
    std::string out;
    out.reserve(path.size());
    // Each turn copies the text before the next "{" and then consumes at least one character, so
    // the loop ends. Filled-in values go straight to `out` and are not searched for placeholders
    // again.
    while (!path.empty()) {
        const std::size_t open = path.find('{');
        out += path.substr(0, open);
        if (open == std::string_view::npos) break;
        path.remove_prefix(open);
        std::optional<std::string_view> value;
        std::string_view placeholder;
        for (const std::string_view name : {"{service}", "{project}", "{container}", "{namespace}"}) {
            if (path.starts_with(name)) placeholder = name;
        }
        if (placeholder == "{service}") {
            value = target.service ? *target.service : target.container ? *target.container : target.name;
        } else if (placeholder == "{project}") {
            value = target.project.value_or("");
        } else if (placeholder == "{container}") {
            value = target.container ? *target.container : target.name;
        } else if (placeholder == "{namespace}") {
            value = target.namespace_.value_or("");
        }
        // A "{" that opens no known placeholder is kept as plain text, and only that one character
        // is passed: with service "web", "{{service}" becomes "{web".
        if (!value) {
            out += '{';
            path.remove_prefix(1);
            continue;
        }
        out += *value;
        path.remove_prefix(placeholder.size());
    }
    return out;
}

std::string choice_label(const std::optional<std::string>& label, const std::vector<std::string>& paths) {
    // An empty label counts as none. Without one, three paths starting with "/logs/a.log" give
    // "a.log + 2 more".
    if (label && !label->empty()) return *label;
    if (paths.empty()) return {};
    const std::string_view first = file_name(paths[0]);
    if (paths.size() == 1) return std::string(first);
    if (paths.size() == 2) return fmt::format("{} + {}", first, file_name(paths[1]));
    return fmt::format("{} + {} more", first, paths.size() - 1);
}

std::vector<LogChoice> log_choices(const std::vector<records::LogRule>& rules, const LogTarget& target) {
    std::vector<LogChoice> choices;
    // One pass per rank puts the narrower rules first and keeps the saved order within a rank,
    // with no sort needed.
    for (int rank = 0; rank <= 2; ++rank) {
        for (const auto& rule : rules) {
            if (rule_rank(rule.scope) != rank || !rule_applies(rule.scope, target)) continue;
            LogChoice choice;
            for (const auto& path : rule.paths) choice.paths.push_back(expand_rule_path(path, target));
            // Paths are compared after expansion: for service "web", a host rule
            // "/logs/{service}.log" repeats a container rule "/logs/web.log", and the container
            // rule's label stays. The same paths in another order count as a different choice.
            const bool offered = std::any_of(choices.begin(), choices.end(),
                                             [&](const LogChoice& c) { return c.paths == choice.paths; });
            if (offered) continue;
            choice.label = choice_label(rule.label, choice.paths);
            choices.push_back(std::move(choice));
        }
    }
    return choices;
}

std::vector<std::string> generalise_host_paths(const std::vector<std::string>& paths,
                                               const LogTarget& target) {
    // The name is chosen in the same order as for {service} in expand_rule_path, so expanding for
    // the same target puts this name back.
    const std::string& name = target.service     ? *target.service
                              : target.container ? *target.container
                                                 : target.name;
    std::vector<std::string> general = paths;
    // A one-letter name would match inside unrelated words, and an empty one must not reach
    // replace_all.
    if (name.size() < 2) return general;
    for (auto& path : general) replace_all(path, name, "{service}");
    return general;
}

void remember_rule(std::vector<records::LogRule>& rules, records::LogRule rule) {
    const auto same = std::find_if(rules.begin(), rules.end(), [&](const records::LogRule& r) {
        return r.scope == rule.scope && r.paths == rule.paths;
    });
    // Replacing in place keeps the rule's position, which sets its order among the choices of its
    // rank.
    if (same != rules.end()) {
        *same = std::move(rule);
    } else {
        rules.push_back(std::move(rule));
    }
}

bool forget_rule(std::vector<records::LogRule>& rules, const records::LogScope& scope,
                 const std::vector<std::string>& paths) {
    return std::erase_if(rules,
                         [&](const records::LogRule& r) { return r.scope == scope && r.paths == paths; }) > 0;
}

}  // namespace quorv::container
