// The risk class of an SQL statement (or a Redis command): read < session < write < danger; a
// danger carries the reason shown to the user. JSON: {"kind": "read"}, ..., {"kind": "danger",
// "reason": text}.
#pragma once

#include <cstddef>
#include <string>

#include "records/traits.hpp"

namespace quorv::db {

namespace risk {
// Only reads data or metadata.
struct Read {
    bool operator==(const Read&) const = default;
};
BOOST_DESCRIBE_STRUCT(Read, (), ())
// Changes only the state of the session: transactions, savepoints, settings, current database.
struct Session {
    bool operator==(const Session&) const = default;
};
BOOST_DESCRIBE_STRUCT(Session, (), ())
// May change data or schema; also anything not recognised.
struct Write {
    bool operator==(const Write&) const = default;
};
BOOST_DESCRIBE_STRUCT(Write, (), ())
// May destroy data wholesale.
struct Danger {
    std::string reason;
    bool operator==(const Danger&) const = default;
};
BOOST_DESCRIBE_STRUCT(Danger, (), (reason))
}  // namespace risk

// The alternatives are in the order of harm.
struct Risk : records::variant_of<risk::Read, risk::Session, risk::Write, risk::Danger> {
    using variant_of::variant_of;
};

// 0 for read up to 3 for danger: a higher level is more harmful.
inline std::size_t risk_level(const Risk& r) noexcept {
    return r.index();
}
inline bool is_read(const Risk& r) noexcept {
    return std::holds_alternative<risk::Read>(r);
}

}  // namespace quorv::db

namespace quorv::records {

template <>
struct record_traits<db::Risk> {
    static constexpr std::string_view name = "Risk";
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view names[] = {"read", "session", "write", "danger"};
    static constexpr std::string_view variant_names[] = {"Read", "Session", "Write", "Danger"};
};

}  // namespace quorv::records
