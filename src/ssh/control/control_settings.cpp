/*
 * Turns the words of the sharing options into modes and hold times, and builds the text key of a
 * destination. Option words and host names are compared or folded by ASCII rules alone, so the
 * result does not depend on the locale.
 */
#include "ssh/control/control_settings.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::control {

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    // The loop indexes both views by the length of `a`, so unequal lengths must be turned away
    // first.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace

ControlMasterMode parse_control_master(std::string_view word) {
    if (equals_ignoring_case(word, "yes")) return ControlMasterMode::yes;
    if (equals_ignoring_case(word, "auto")) return ControlMasterMode::auto_;
    if (equals_ignoring_case(word, "ask")) return ControlMasterMode::ask;
    if (equals_ignoring_case(word, "autoask")) return ControlMasterMode::autoask;
    return ControlMasterMode::no;
}

ControlPersist parse_control_persist(std::string_view word) {
    if (equals_ignoring_case(word, "yes") || equals_ignoring_case(word, "true"))
        return ControlPersist::forever();
    // An OpenSSH time value; one that does not fit in whole seconds is not one.
    const std::optional<double> seconds = word.empty() ? std::nullopt : sshconf::parse_time_value(word);
    // The limit rounds up to 2^63 as a double, so the strict comparison keeps the cast below in
    // range; its negated form also turns away NaN.
    if (!seconds || !(*seconds < static_cast<double>(std::numeric_limits<std::int64_t>::max())))
        return ControlPersist::not_held();
    // The cast drops any fraction, so 90.7 becomes 90 seconds, and a value such as 0.5 would
    // become zero and count as forever.
    const auto whole = static_cast<std::int64_t>(*seconds);
    if (whole == 0) return ControlPersist::forever();
    return ControlPersist::after(std::chrono::seconds(whole));
}

std::string control_master_key(std::string_view user, std::string_view host, std::uint16_t port) {
    std::string key;
    // The 8 spare bytes cover '@', ':' and a port of up to five digits.
    key.reserve(user.size() + host.size() + 8);
    key.append(user);
    key.push_back('@');
    for (char c : host) key.push_back(ascii_lower(c));
    key.push_back(':');
    key.append(std::to_string(port));
    return key;
}

}  // namespace quorv::ssh::control
