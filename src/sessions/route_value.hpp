// What a route is, as a value: straight from this machine, through a saved SSH session, or through
// the connection a terminal tab holds open; and its one JSON form, the same in saved records and
// towards the front end: {"kind":"direct"}, {"kind":"session","sessionId":…},
// {"kind":"live","connectionId":…}, tag first. Keys other than the tag and the variant's id are
// ignored; null is not a route.
#pragma once

#include <string>
#include <variant>

#include "records/traits.hpp"

namespace quorv::sessions {

struct Route {
    struct Direct {
        bool operator==(const Direct&) const = default;
    };
    struct Session {
        std::string session_id;
        bool operator==(const Session&) const = default;
    };
    struct Live {
        std::string connection_id;
        bool operator==(const Live&) const = default;
    };
    using base_variant = std::variant<Direct, Session, Live>;
    base_variant value;

    // The record reader and writer see the route as its variant.
    base_variant& as_variant() noexcept { return value; }
    const base_variant& as_variant() const noexcept { return value; }
    bool operator==(const Route&) const = default;
};
BOOST_DESCRIBE_STRUCT(Route::Direct, (), ())
BOOST_DESCRIBE_STRUCT(Route::Session, (), (session_id))
BOOST_DESCRIBE_STRUCT(Route::Live, (), (connection_id))

}  // namespace quorv::sessions

namespace quorv::records {

template <>
struct record_traits<sessions::Route> {
    static constexpr std::string_view name = "Route";
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view names[] = {"direct", "session", "live"};
    static constexpr std::string_view variant_names[] = {"Direct", "Session", "Live"};
};
template <>
struct record_traits<sessions::Route::Session> {
    static constexpr records::rename keys[] = {{"session_id", "sessionId"}};
};
template <>
struct record_traits<sessions::Route::Live> {
    static constexpr records::rename keys[] = {{"connection_id", "connectionId"}};
};

}  // namespace quorv::records
