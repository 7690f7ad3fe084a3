/*
 * Builds quoted words by copying the text between apostrophes and stepping outside them for the
 * characters that need it. posix_sh_command relies on login_shell_word, so its script reaches
 * /bin/sh as a single argument.
 */
#include "ssh/base/shell_quote.hpp"

namespace quorv::ssh {

std::string shell_single_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('\'');
    for (char c : text) {
        if (c == '\'') {
            // For example, it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

std::string shell_quote(std::string_view word) {
    auto plain = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
    };
    // An empty word must not stay bare, or the argument would vanish from the command line.
    bool bare = !word.empty();
    for (char c : word) bare = bare && plain(c);
    return bare ? std::string(word) : shell_single_quote(word);
}

std::string login_shell_word(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') {
            // Close, escape, reopen: a\b becomes 'a'\\'b'.
            out += '\'';
            out += '\\';
            out += c;
            out += '\'';
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

std::string posix_sh_command(std::string_view script) {
    return "exec /bin/sh -c " + login_shell_word(script);
}

}  // namespace quorv::ssh
