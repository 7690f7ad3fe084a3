// The generic writer: one function template that walks a value by its type and appends JSON.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <tuple>
#include <type_traits>
#include <utility>

#include "records/detail/meta.hpp"
#include "records/writer.hpp"

namespace quorv::records::detail {

// Appends a value to the Writer as JSON, with the branch chosen by type at compile time.
// Containers, structs, variants and tuples recurse through write_value, so it is declared before
// them. The Writer is told for each key or element whether it is the first, and on closing whether
// nothing was written; each function here tracks that itself. Branch order decides how a type that
// fits several forms is written.
template <class T>
void write_value(Writer& w, const T& v);

// Whether a member declared "left out when empty" is empty now.
template <class T>
bool is_empty_value(const T& v) {
    // Emptiness is judged at the outer level only: an optional holding "" has a value and is
    // written. A false bool counts as empty, while a number falls through to the last branch, so 0
    // is still written.
    if constexpr (is_optional<T>::value)
        return !v.has_value();
    else if constexpr (std::is_same_v<T, bool>)
        return !v;
    else if constexpr (requires { v.empty(); })
        return v.empty();
    else
        return false;
}

// Writes the members of a described struct as key/value pairs; returns true when none was written
// and `first` was true.
template <class T>
bool write_fields(Writer& w, const T& v, bool first) {
    using M = struct_meta<T>;
    std::size_t i = 0;
    boost::mp11::mp_for_each<typename M::members>([&](auto d) {
        // Taken before any early return, so the index stays in step with keys and omit_empty even
        // when a member is left out.
        const std::size_t index = i++;
        const auto& member = v.*d.pointer;
        // Returns from the lambda for this member only. `first` stays as it was, so if member 0 is
        // left out, member 1 is still announced as the first key.
        if (M::omit_empty[index] && is_empty_value(member)) return;
        if (index == M::extra) {
            // The index is compared at run time, so this body is compiled for every member; the
            // requires test keeps it from being instantiated for those that are not maps. Entries
            // go out beside the struct's own keys, not nested under a name, which is the form
            // read_fields collects them from.
            if constexpr (requires { member.begin()->second; }) {
                for (const auto& [k, value] : member) {
                    w.key(k, first);
                    first = false;
                    write_value(w, value);
                }
            }
            return;
        }
        w.key(M::keys[index], first);
        first = false;
        write_value(w, member);
    });
    return first;
}

template <class T>
void write_struct(Writer& w, const T& v) {
    w.open('{');
    // True when every member was left out or there are none, so that close knows the braces are
    // empty.
    const bool empty = write_fields(w, v, true);
    w.close('}', empty);
}

// Mirrors the three readers: a tag beside the fields, a name around the payload, or the bare
// payload. In the bare form nothing records the alternative, so reading it back depends on the
// order in which read_untagged tries them.
template <class V>
void write_variant(Writer& w, const V& v) {
    using M = variant_meta<V>;
    const std::size_t index = v.as_variant().index();
    std::visit(
        [&](const auto& alt) {
            using A = std::remove_cvref_t<decltype(alt)>;
            if constexpr (M::form == tagging::internal) {
                static_assert(described_struct<A>,
                              "alternatives of a tagged enumeration are described structs");
                w.open('{');
                w.key(M::tag, true);
                w.string(M::names[index]);
                // The tag has already been written, so the fields start with `first` false and the
                // object is never empty, even if no field is written.
                write_fields(w, alt, false);
                w.close('}', false);
            } else if constexpr (M::form == tagging::external) {
                if constexpr (is_unit_alternative<A>) {
                    w.string(M::names[index]);
                } else {
                    w.open('{');
                    w.key(M::names[index], true);
                    write_value(w, alt);
                    w.close('}', false);
                }
            } else {
                write_value(w, alt);
            }
        },
        v.as_variant());
}

template <class Tuple, std::size_t... I>
void write_tuple(Writer& w, const Tuple& t, std::index_sequence<I...>) {
    // The comma fold evaluates left to right, so each element mark directly precedes its value and
    // positions match those in read_tuple.
    w.open('[');
    ((w.element(I == 0), write_value(w, std::get<I>(t))), ...);
    w.close(']', sizeof...(I) == 0);
}

template <class T>
void write_value(Writer& w, const T& v) {
    // Tested before the integers, because bool is an unsigned integral type too and would come out
    // as a number.
    if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        w.number(static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_integral_v<T>) {
        w.number(static_cast<std::int64_t>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        w.number(static_cast<double>(v));
    } else if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, std::nullptr_t>) {
        w.null();  // before the strings: a null pointer converts to a string_view
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        w.string(v);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        w.path(v);
    } else if constexpr (std::is_same_v<T, boost::json::value>) {
        w.json(v);
    } else if constexpr (is_optional<T>::value) {
        if (v)
            write_value(w, *v);
        else
            w.null();
    } else if constexpr (is_vector<T>::value || is_std_array<T>::value) {
        w.open('[');
        bool first = true;
        for (const auto& e : v) {
            w.element(first);
            first = false;
            // Makes T deduce as value_type even where iteration yields a proxy, as it can for
            // std::vector<bool>.
            write_value(w, static_cast<const typename T::value_type&>(e));
        }
        w.close(']', first);
    } else if constexpr (is_string_map<T>::value) {
        w.open('{');
        bool first = true;
        // Entries come out in the map's own iteration order.
        for (const auto& [k, value] : v) {
            w.key(k, first);
            first = false;
            write_value(w, value);
        }
        w.close('}', first);
    } else if constexpr (described_enum<T>) {
        // A value that is not among the described ones has no name and is written as null.
        const std::size_t i = enum_meta<T>::index_of(v);
        if (i == npos)
            w.null();
        else
            w.string(enum_meta<T>::names[i]);
    } else if constexpr (variant_record<T>) {
        write_variant(w, v);
    } else if constexpr (described_struct<T>) {
        write_struct(w, v);
    } else if constexpr (requires { std::tuple_size<T>::value; }) {
        write_tuple(w, v, std::make_index_sequence<std::tuple_size_v<T>>{});
    } else {
        static_assert(sizeof(T) == 0, "type is not a record: describe it or give it a supported form");
    }
}

}  // namespace quorv::records::detail
