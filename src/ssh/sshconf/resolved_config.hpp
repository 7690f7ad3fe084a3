// The resolved OpenSSH client options of one host: keyword -> the arguments of the line that set
// it, with the origin of that line. The configuration reader fills it; the option tables read it.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/sshconf/keywords.hpp"

namespace quorv::ssh::sshconf {

// The origin of values that come from the session's own option lines.
inline constexpr std::string_view command_line_origin = "command line";

struct ConfigValue {
    std::vector<std::string> args;  // as written (after the reader's normalisation)
    std::string origin;             // the file the line came from, or `command_line_origin`
    unsigned line = 0;              // the 1-based line number in `origin`; 0 when not from a line

    bool operator==(const ConfigValue&) const = default;
};

class ResolvedConfig {
  public:
    // Sets (or replaces) the value of a keyword.
    void set(Keyword keyword, std::vector<std::string> args,
             std::string origin = std::string(command_line_origin));

    // Stores the value only when the keyword has none yet (the first value obtained wins); true when
    // it was stored.
    bool insert(Keyword keyword, std::vector<std::string> args, std::string origin, unsigned line);
    // Drops the keyword's value.
    void erase(Keyword keyword) { values_.erase(keyword); }

    bool empty() const noexcept { return values_.empty(); }
    std::size_t size() const noexcept { return values_.size(); }
    bool contains(Keyword keyword) const { return values_.count(keyword) != 0; }
    // Every stored value in ascending keyword order.
    auto begin() const noexcept { return values_.begin(); }
    auto end() const noexcept { return values_.end(); }
    // The stored value, or null when the keyword is not set. A value without arguments is stored as
    // such; the readers below treat it as absent.
    const ConfigValue* find(Keyword keyword) const;
    // True when the keyword has at least one argument (an empty text counts as an argument).
    bool has(Keyword keyword) const;
    // The first / second argument; none when the keyword is absent or has no such argument.
    std::optional<std::string_view> first(Keyword keyword) const;
    std::optional<std::string_view> second(Keyword keyword) const;
    // Every argument; empty when the keyword is absent.
    std::span<const std::string> all(Keyword keyword) const;
    // True when the keyword is set by a line of the session's own options.
    bool from_command_line(Keyword keyword) const;

    bool operator==(const ResolvedConfig&) const = default;

  private:
    std::map<Keyword, ConfigValue> values_;
};

}  // namespace quorv::ssh::sshconf
