// A reply a command body writes by hand, with what it writes: the JSON text of a `T` (a described
// record, a list of them, an optional one). The command layer answers with the text unchanged; the
// contract generator gives the page `T`'s type. Used where the hand writer differs from the
// records writer (member order, members left out when empty); a body whose reply the records
// writer produces byte for byte returns the record itself.
#pragma once

#include <string>
#include <type_traits>

namespace quorv::dispatch {

template <class T>
struct JsonOf {
    using value_type = T;
    std::string json;
};

template <class T>
struct is_json_of : std::false_type {};
template <class T>
struct is_json_of<JsonOf<T>> : std::true_type {};

}  // namespace quorv::dispatch
