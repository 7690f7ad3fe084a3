// What the program table's entries share: the answers, the words of one command, option tests.
// Each entry takes the words after the program's name (redirections taken out) and whether more
// arguments come that the guard cannot see (xargs appends them).
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "guard/classify.hpp"

namespace quorv::guard::placing {

using Words = std::span<const std::string_view>;

inline Classification known() {
    return {};
}

inline Classification unknown(std::string_view reason) {
    return {DangerLevel::unknown, "cannot tell what this does: " + std::string(reason)};
}

inline Classification discards(std::string_view reason) {
    return {DangerLevel::destructive, std::string(reason)};
}

inline Classification worse(Classification a, Classification b) {
    return b.level > a.level ? b : a;
}

inline bool one_of(std::string_view word, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), word) != names.end();
}

// A cluster of short options ("-fdx") holding one of `letters`.
inline bool short_with(std::string_view word, std::string_view letters) {
    if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
    return word.find_first_of(letters, 1) != std::string_view::npos;
}

// "--name" or "--name=value" where the written name is `full` or a prefix of it of at least
// `least` letters, as getopt accepts abbreviations.
inline bool long_opt(std::string_view word, std::string_view full, std::size_t least = 3) {
    if (!word.starts_with("--") || word.size() < 3) return false;
    std::string_view name = word.substr(2);
    if (const auto eq = name.find('='); eq != std::string_view::npos) name = name.substr(0, eq);
    return name.size() >= std::min(least, full.size()) && full.starts_with(name);
}

inline bool is_option(std::string_view word) {
    return word.size() > 1 && word[0] == '-';
}

// Whether `words[i]` is the option `short_name` ("-c VALUE", "-cVALUE") or `--long_name` as getopt
// reads it ("--command VALUE", "--command=VALUE", the long name cut to three letters or more). Its
// value goes to `values` (none when the option is the last word), and `i` moves past a value given
// as the next word.
inline bool take_option_value(Words words, std::size_t& i, std::string_view short_name,
                              std::string_view long_name, std::vector<std::string_view>& values) {
    const std::string_view w = words[i];
    if (w.starts_with("--")) {
        if (!long_opt(w, long_name)) return false;
        if (const auto eq = w.find('='); eq != std::string_view::npos)
            values.push_back(w.substr(eq + 1));
        else if (i + 1 < words.size())
            values.push_back(words[++i]);
        return true;
    }
    if (!w.starts_with(short_name)) return false;
    if (w.size() > short_name.size())
        values.push_back(w.substr(short_name.size()));
    else if (i + 1 < words.size())
        values.push_back(words[++i]);
    return true;
}

inline bool any(Words words, auto&& pred) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return pred(w); });
}

// The words that are not options (after "--" every word is one).
inline std::vector<std::string_view> operands(Words words) {
    std::vector<std::string_view> out;
    bool ended = false;
    for (std::string_view w : words) {
        if (!ended && w == "--") {
            ended = true;
            continue;
        }
        if (ended || !is_option(w)) out.push_back(w);
    }
    return out;
}

// A word whose text the shell still expands (a parameter, a glob, a brace, a home folder).
inline bool expanded(std::string_view word) {
    return word.find_first_of("$`*?[]{}") != std::string_view::npos || word.starts_with('~');
}

// SQL text as a client runs it (psql -c, mysql -e, sqlite3 db "..."): destructive for DELETE,
// UPDATE, DROP or TRUNCATE anywhere, known for reads, inserts and creations of the statements it
// knows, unknown for the rest (a client's own commands, functions it does not know, COPY, ...).
Classification place_sql(std::string_view text);

// Programs whose every argument only names what they read or print, and the shell's own state.
bool reads_only(std::string_view name);
bool shell_state(std::string_view name);

// One simple command's words (assignments, wrappers and the program with its arguments); `more_args`
// when arguments follow that the guard cannot see, `expands` when the shell expands a word of it.
Classification place_simple(std::vector<std::string_view> words, bool more_args, int depth, bool expands);

// The program `name` (a base name) with the words after it, by the table's entry for it.
Classification place_program(std::string_view name, Words args, bool more_args, int depth, bool expands);

// The tables of the bigger programs.
Classification place_git(Words args);
Classification place_containers(std::string_view name, Words args);
Classification place_kubectl(Words args);
Classification place_tofu(Words args);
Classification place_helm(Words args);
Classification place_psql(Words args);
Classification place_mysql(Words args);
Classification place_sqlite(Words args);
Classification place_redis(Words args);

}  // namespace quorv::guard::placing
