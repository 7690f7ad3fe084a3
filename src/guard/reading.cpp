#include "guard/reading.hpp"

#include <cstddef>

namespace quorv::guard {

namespace {

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    ShellReading read() {
        for (i_ = 0; i_ < text_.size(); ++i_) step(text_[i_]);
        end_command();
        return std::move(out_);
    }

  private:
    void step(char c) {
        switch (c) {
            case ' ':
            case '\t':
                end_word();
                return;
            case '\n':
            case '\r':
            case ';':
            case '&':
            case '|':
            case '(':
            case ')':
            case '`':
                // "(" right after a word and ")" after it, with nothing between, defines a function:
                // what its name runs later cannot be told from this line.
                if (c == '(' && next_non_blank(i_ + 1) == ')') out_.unresolved = true;
                if (c == '`') out_.unresolved = true;
                // In zsh "name(...)" is a glob with qualifiers, which may run code.
                if (c == '(' && in_word_) out_.unresolved = true;
                end_command();
                return;
            case '<':
            case '>':
                redirection(c);
                return;
            case '\\':
                backslash();
                return;
            case '\'':
                single_quoted();
                return;
            case '"':
                double_quoted();
                return;
            case '$':
                out_.unresolved = true;
                word_expands_ = true;
                if (arithmetic()) return;
                if (i_ + 1 < text_.size() && text_[i_ + 1] == '(') {
                    ++i_;
                    end_command();
                    return;
                }
                break;
            case '*':
            case '?':
            case '[':
            case ']':
            case '{':
            case '}':
            case '!':
            case '^':
                out_.unresolved = true;
                word_expands_ = true;
                break;
            case '#':
            case '=':
            case '%':
                // A comment in bash, a plain character at zsh's prompt; "=name" is a path in zsh;
                // "%" at a word's start names a job or a process.
                if (!in_word_) out_.unresolved = word_expands_ = true;
                break;
            default:
                break;
        }
        append(c);
    }

    // "$((...))" with no substitution inside is arithmetic, part of the word: no command runs in it.
    // One that holds "$(" or a backquote is read as the substitution it may run.
    bool arithmetic() {
        if (text_.substr(i_, 3) != "$((") return false;
        const std::size_t close = text_.find("))", i_ + 3);
        if (close == std::string_view::npos) return false;
        const std::string_view inside = text_.substr(i_ + 3, close - i_ - 3);
        if (inside.find("$(") != std::string_view::npos || inside.find('`') != std::string_view::npos ||
            inside.find_first_of("()") != std::string_view::npos)
            return false;
        in_word_ = true;
        current_.append(text_.substr(i_, close + 2 - i_));
        i_ = close + 1;
        return true;
    }

    char next_non_blank(std::size_t from) const {
        while (from < text_.size() && (text_[from] == ' ' || text_[from] == '\t')) ++from;
        return from < text_.size() ? text_[from] : '\0';
    }

    void redirection(char c) {
        end_word();
        std::string op(1, c);
        if (i_ + 1 < text_.size()) {
            const char n = text_[i_ + 1];
            if (n == '(') {
                // Process substitution: read what runs inside as a command of its own.
                out_.unresolved = true;
                ++i_;
                end_command();
                return;
            }
            if (n == '>' || n == '|' || n == '&' || (c == '<' && n == '>')) {
                op += n;
                ++i_;
            } else if (c == '<' && n == '<') {
                // A here-document or here-string: its text comes later or is expanded.
                out_.unresolved = true;
                op += n;
                ++i_;
            }
        }
        current_command_.push_back({std::move(op), true});
    }

    void backslash() {
        if (i_ + 1 >= text_.size()) {
            // The shell waits for the rest of the line.
            out_.unresolved = true;
            return;
        }
        const char n = text_[++i_];
        if (n == '\n') return;  // a continued line: the two halves are one word
        if (n == '\r' && i_ + 1 < text_.size() && text_[i_ + 1] == '\n') {
            ++i_;
            return;
        }
        append(n);
    }

    void single_quoted() {
        in_word_ = true;
        const std::size_t close = text_.find('\'', i_ + 1);
        const std::size_t stop = close == std::string_view::npos ? text_.size() : close;
        const std::string_view inside = text_.substr(i_ + 1, stop - i_ - 1);
        // fish reads \' and \\ inside single quotes as escapes; the other shells do not.
        if (close == std::string_view::npos || inside.find('\\') != std::string_view::npos)
            out_.unresolved = word_expands_ = true;
        current_.append(inside);
        i_ = stop;
    }

    void double_quoted() {
        in_word_ = true;
        for (++i_; i_ < text_.size() && text_[i_] != '"'; ++i_) {
            const char d = text_[i_];
            if (d == '$' || d == '`' || d == '!') out_.unresolved = word_expands_ = true;
            if (d == '\\' && i_ + 1 < text_.size()) {
                const char n = text_[i_ + 1];
                if (n == '\n') {
                    ++i_;
                    continue;
                }
                if (n == '"' || n == '\\' || n == '$' || n == '`') {
                    current_ += n;
                    ++i_;
                    continue;
                }
            }
            current_ += d;
        }
        if (i_ >= text_.size()) out_.unresolved = true;
    }

    void append(char c) {
        in_word_ = true;
        current_ += c;
    }

    void end_word() {
        if (in_word_) {
            const bool expands = word_expands_ && current_ != "{}";
            current_command_.push_back({std::move(current_), false, expands});
        }
        current_.clear();
        in_word_ = false;
        word_expands_ = false;
    }

    void end_command() {
        end_word();
        if (!current_command_.empty()) out_.commands.push_back(std::move(current_command_));
        current_command_.clear();
    }

    std::string_view text_;
    std::size_t i_ = 0;
    std::string current_;
    bool in_word_ = false;
    bool word_expands_ = false;
    std::vector<ShellWord> current_command_;
    ShellReading out_;
};

}  // namespace

ShellReading read_shell(std::string_view text) {
    return Reader(text).read();
}

}  // namespace quorv::guard
