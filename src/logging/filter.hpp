// The per-output level filter: a directive list such as "info,quorv_lib::ssh=debug".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/level.hpp"

namespace quorv::logging {

// The environment variable that holds the directive list.
inline constexpr const char* kFilterVariable = "QUORV_LOG";

// Directives are comma-separated; each is a bare level ("debug", "off") that applies to every
// target, or "target=level" for a module path and everything below it ("quorv_lib::ssh"
// covers "quorv_lib::ssh::client" but not "quorv_lib::sshd"). The most specific target wins;
// a target without "=level" admits everything. Records that no directive covers are dropped.
class Filter {
  public:
    // The list, or nothing when any directive cannot be read.
    static std::optional<Filter> parse(std::string_view directives);
    // The list from a variable's value; "info" when the value is absent, blank or unreadable.
    static Filter from_value(const char* value);
    // The list from QUORV_LOG.
    static Filter from_env();

    bool enabled(Level level, std::string_view target) const noexcept;
    // The most verbose level any directive admits.
    LevelFilter max_level() const noexcept;

  private:
    struct Directive {
        std::string target;  // empty: the default for every target
        LevelFilter level;
    };
    std::vector<Directive> directives_;  // most specific (longest target) first
};

}  // namespace quorv::logging
