#include "mcp/unasked_form.hpp"

#include <array>
#include <vector>

namespace quorv::mcp {

namespace {

bool plain_word_character(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("._/=:,@%+-").find(c) != std::string_view::npos;
}

bool plain_form_word(std::string_view word) {
    if (word.empty() || word.front() == '=') return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (word[i] == '~' ? i != 0 : !plain_word_character(word[i])) return false;
    return true;
}

bool separator(std::string_view word) {
    return word == "&&" || word == "||" || word == "|" || word == ";";
}

// Words that are the shells' grammar, or builtins that `command` would look for as a program
// (fish) or that change how the rest is read.
constexpr std::array<std::string_view, 30> kNotAName{
    "if",    "then", "else",   "elif", "fi",       "case", "esac",   "for",   "select",    "while",
    "until", "do",   "done",   "in",   "function", "time", "coproc", "begin", "end",       "and",
    "or",    "not",  "switch", "exec", "builtin",  "eval", "source", "alias", "nocorrect", "noglob",
};

bool command_name(std::string_view word) {
    if (!plain_form_word(word) || word.front() == '-' || word.front() == '~') return false;
    if (word.find('=') != std::string_view::npos) return false;
    for (std::string_view keyword : kNotAName)
        if (word == keyword) return false;
    return true;
}

// A word quoted whole that every one of the four shells reads as its plain content: '…' without a
// backslash (fish reads \' and \\ there), "…" without $, a backquote, a backslash or ! .
bool quoted_word(std::string_view word) {
    if (word.size() < 2 || word.front() != word.back()) return false;
    const std::string_view inside = word.substr(1, word.size() - 2);
    if (word.front() == '\'') return inside.find_first_of("'\\") == std::string_view::npos;
    if (word.front() == '"') return inside.find_first_of("\"$`\\!") == std::string_view::npos;
    return false;
}

bool redirection(std::string_view word) {
    return word == ">" || word == ">>" || word == "<";
}

// The words of `command` split at spaces outside quotes; none when a quote stays open or a word
// mixes quoted and unquoted parts.
std::optional<std::vector<std::string_view>> split_words(std::string_view command) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < command.size()) {
        if (command[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = i;
        if (command[i] == '\'' || command[i] == '"') {
            end = command.find(command[i], i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            ++end;
            if (end < command.size() && command[end] != ' ') return std::nullopt;
        } else {
            while (end < command.size() && command[end] != ' ') ++end;
        }
        words.push_back(command.substr(i, end - i));
        i = end;
    }
    return words;
}

}  // namespace

std::optional<std::string> unasked_form(std::string_view command) {
    const auto words = split_words(command);
    if (!words || words->empty()) return std::nullopt;
    std::string out;
    bool at_name = true;
    bool at_target = false;  // the word after a redirection
    for (std::string_view word : *words) {
        if (separator(word)) {
            if (at_name || at_target) return std::nullopt;  // nothing before it
            out += ' ';
            out += word;
            at_name = true;
            continue;
        }
        if (!out.empty()) out += ' ';
        if (at_name) {
            if (!command_name(word)) return std::nullopt;
            if (word != "command") out += "command ";
            out += word;
            at_name = false;
            continue;
        }
        if (redirection(word)) {
            if (at_target) return std::nullopt;
            at_target = true;
        } else if (plain_form_word(word) || quoted_word(word)) {
            at_target = false;
        } else {
            return std::nullopt;
        }
        out += word;
    }
    if (at_name || at_target) return std::nullopt;  // ends in a separator or a redirection
    return out;
}

}  // namespace quorv::mcp
