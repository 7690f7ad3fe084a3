#include "recipe/scan.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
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

// A word of a line as the shell would pass it on (quotes and backslashes taken away), or a
// separator between commands (";", "|", "&", "(", ")", a back quote, "$(").
struct Word {
    std::string text;
    bool separator = false;
};

std::vector<Word> shell_words(std::string_view code) {
    std::vector<Word> words;
    std::string current;
    bool in_word = false;
    const auto end_word = [&] {
        if (in_word) words.push_back({std::move(current), false});
        current.clear();
        in_word = false;
    };
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ' ' || c == '\t') {
            end_word();
        } else if (c == '\\') {
            in_word = true;
            if (i + 1 < code.size()) current += code[++i];
        } else if (c == '\'') {
            in_word = true;
            const std::size_t close = code.find('\'', i + 1);
            const std::size_t stop = close == std::string_view::npos ? code.size() : close;
            current.append(code.substr(i + 1, stop - i - 1));
            i = stop;
        } else if (c == '"') {
            in_word = true;
            for (++i; i < code.size() && code[i] != '"'; ++i) {
                if (code[i] == '\\' && i + 1 < code.size()) ++i;
                current += code[i];
            }
        } else if (c == ';' || c == '|' || c == '&' || c == '(' || c == ')' || c == '`' ||
                   (c == '$' && i + 1 < code.size() && code[i + 1] == '(')) {
            end_word();
            if (c == '$') ++i;
            words.push_back({std::string(1, c), true});
        } else {
            in_word = true;
            current += c;
        }
    }
    end_word();
    return words;
}

std::string_view base_name(std::string_view word) {
    const std::size_t slash = word.rfind('/');
    return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

bool short_option_with(std::string_view word, std::string_view letters) {
    if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
    return word.find_first_of(letters, 1) != std::string_view::npos;
}

using Args = std::span<const Word>;

// The destructive and sensitive commands the guard's tables see only in one spelling: options
// given one by one or long ("rm -r -f", "rm --recursive --force"), find's deletions, truncate,
// the other formatters, a recursive permission change of the whole system, and copies into /etc.
guard::Classification command_rule(std::string_view command, Args args) {
    const auto has = [&](auto&& pred) {
        return std::any_of(args.begin(), args.end(), [&](const Word& w) { return pred(w.text); });
    };
    if (command == "rm") {
        const bool recursive =
            has([](std::string_view w) { return short_option_with(w, "rR") || w == "--recursive"; });
        const bool force =
            has([](std::string_view w) { return short_option_with(w, "f") || w == "--force"; });
        if (recursive && force) return {DangerLevel::destructive, std::string("recursive forced delete")};
    }
    if (command == "find") {
        if (has([](std::string_view w) { return w == "-delete"; }))
            return {DangerLevel::destructive, std::string("deletes the files it finds")};
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            const std::string_view w = args[i].text;
            const std::string_view next = base_name(args[i + 1].text);
            if ((w == "-exec" || w == "-execdir" || w == "-ok" || w == "-okdir") &&
                (next == "rm" || next == "shred" || next == "unlink" || next == "truncate"))
                return {DangerLevel::destructive, std::string("deletes the files it finds")};
        }
    }
    if (command == "truncate") return {DangerLevel::destructive, std::string("empties or cuts files")};
    if (command.starts_with("mkfs") || command == "mke2fs" || command == "mkswap" || command == "mkdosfs" ||
        command == "mkntfs")
        return {DangerLevel::destructive, std::string("formats a filesystem")};
    if (command == "chmod" || command == "chown" || command == "chgrp") {
        const bool recursive =
            has([](std::string_view w) { return short_option_with(w, "R") || w == "--recursive"; });
        const bool root = has([](std::string_view w) { return w == "/" || w == "/*"; });
        if (recursive && root)
            return {DangerLevel::destructive,
                    std::string("changes ownership or permissions of the whole system")};
    }
    if ((command == "tee" || command == "cp" || command == "mv" || command == "install" || command == "ln") &&
        !args.empty() && args.back().text.starts_with("/etc/"))
        return {DangerLevel::sensitive, std::string("modifies system configuration")};
    if (command == "tee" && has([](std::string_view w) { return w.starts_with("/etc/"); }))
        return {DangerLevel::sensitive, std::string("modifies system configuration")};
    return {};
}

// The guard's answer for the line as written and as the shell reads it (quotes and escapes taken
// away), and the rules above for each command word; the highest level wins, the first reason of it.
guard::Classification classify_line(std::string_view code) {
    guard::Classification best = guard::classify_command(code, guard::GuardLevel::sensitive);
    const auto raise = [&best](guard::Classification c) {
        if (c.level > best.level) best = std::move(c);
    };
    const std::vector<Word> words = shell_words(code);
    std::string read;
    for (const Word& w : words) {
        if (!read.empty()) read += ' ';
        read += w.text;
    }
    raise(guard::classify_command(read, guard::GuardLevel::sensitive));
    std::size_t start = 0;
    for (std::size_t i = 0; i <= words.size(); ++i) {
        if (i < words.size() && !words[i].separator) continue;
        const Args command(words.data() + start, i - start);
        for (std::size_t w = 0; w < command.size(); ++w)
            raise(command_rule(base_name(command[w].text), command.subspan(w + 1)));
        start = i + 1;
    }
    return best;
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
        auto verdict = classify_line(code);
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
