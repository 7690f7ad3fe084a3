// The OpenSSH sharing options as connection sharing reads them: ControlPath, ControlMaster and
// ControlPersist, and the key that says which destination a shared connection reaches.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::ssh::control {

enum class ControlMasterMode : int { no = 0, yes = 1, auto_ = 2, ask = 3, autoask = 4 };

// "yes", "auto", "ask" and "autoask" (any letter case); any other word, and none, give no.
ControlMasterMode parse_control_master(std::string_view word);

// How long a master stays open once no session shares it.
struct ControlPersist {
    enum class Kind { not_held, forever, after };
    Kind kind = Kind::not_held;
    std::chrono::seconds time{0};  // for `after`

    static ControlPersist not_held() { return {}; }
    static ControlPersist forever() { return {Kind::forever, {}}; }
    static ControlPersist after(std::chrono::seconds time) { return {Kind::after, time}; }
    bool operator==(const ControlPersist&) const = default;
};

// "no", "false" and anything unusable: not held; "yes", "true" and a zero time: forever; an
// OpenSSH time ("10", "90s", "1h30m"; units s, m, h, d, w in any case): its whole seconds.
ControlPersist parse_control_persist(std::string_view word);

struct ControlSettings {
    std::optional<std::string> control_path;  // absent: no sharing at all
    ControlMasterMode mode = ControlMasterMode::no;
    ControlPersist persist;
};

// "{user}@{host}:{port}" with the host in ASCII lower case; the user keeps its case.
std::string control_master_key(std::string_view user, std::string_view host, std::uint16_t port);

}  // namespace quorv::ssh::control
