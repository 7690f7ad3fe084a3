// The records module: the one JSON writer and the one strict JSON reader for described records
// (structs, unit enumerations, enumerations with data) exchanged with the front end and stored as
// JSON. Declaring records needs only "records/traits.hpp"; reading and writing them needs this header.
//
// Writing appends to one growing string in one pass. Reading walks the text once with the pull
// parser of "records/text_source.hpp"; its failures carry the reason sentences the front end shows
// ("missing field `id`", "duplicate field `passwordRef`", "unknown variant `x`, expected ..."),
// followed, for text input, by " at line L column C".
#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/detail/read.hpp"
#include "records/detail/write.hpp"
#include "records/traits.hpp"

namespace quorv::records {

// Appends `v` as compact JSON. A path that is not valid UTF-8 is written with U+FFFD in place of
// its bad bytes; use try_to_json where that must fail.
template <class T>
void write(std::string& out, const T& v) {
    Writer w(out);
    detail::write_value(w, v);
}

template <class T>
std::string to_json(const T& v) {
    std::string out;
    out.reserve(128);
    write(out, v);
    return out;
}

// Fails only for a path that is not valid UTF-8.
template <class T>
Result<std::string> try_to_json(const T& v) {
    std::string out;
    out.reserve(128);
    Writer w(out);
    detail::write_value(w, v);
    if (w.bad_path()) return make_error("path contains invalid UTF-8 characters");
    return out;
}

// One member or element per line, two spaces per level, ": " between key and value.
template <class T>
std::string to_json_pretty(const T& v) {
    std::string out;
    Writer w(out, true);
    detail::write_value(w, v);
    return out;
}

namespace detail {
Error text_error(const TextSource& s, bool with_position);
}

// Reads one JSON document holding a T; only white space may follow it.
template <class T>
Result<T> from_json(std::string_view text) {
    TextSource s(text);
    T v{};
    if (detail::read_value(s, v) && s.finish()) return v;
    return detail::text_error(s, true);
}

// Reads a T from a JSON value by the same rules; reasons carry no position.
template <class T>
Result<T> from_value(const boost::json::value& value) {
    std::string text;
    Writer w(text);
    w.json(value);
    TextSource s(text);
    T v{};
    if (detail::read_value(s, v) && s.finish()) return v;
    return detail::text_error(s, false);
}

}  // namespace quorv::records
