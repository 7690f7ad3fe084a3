// The generic reader: one function template that fills a value of a given type from the pull parser.
#pragma once

#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "records/detail/meta.hpp"
#include "records/json_text.hpp"
#include "records/reader.hpp"

namespace quorv::records::detail {

// Fills a value from JSON text by picking a branch for its type at compile time. The struct, enum,
// variant and tuple helpers call back into read_value for what they contain, so it is declared
// ahead of them. All of them pull from one shared TextSource, so calls must follow the order of
// the text. A false return means stop and is passed straight up, except in read_untagged, which
// rewinds and tries the next alternative. Values are filled in place, so after a failure the
// target may be partly overwritten.
template <class T>
bool read_value(TextSource& s, T& v);

// Goes by width and signedness, not by the C++ spelling: where long and long long are both 8 bytes
// wide, both give "i64". read_value hands the result to the integer readers.
template <class T>
constexpr std::string_view integer_name() {
    constexpr bool u = std::is_unsigned_v<T>;
    switch (sizeof(T)) {
        case 1:
            return u ? "u8" : "i8";
        case 2:
            return u ? "u16" : "i16";
        case 4:
            return u ? "u32" : "i32";
        default:
            return u ? "u64" : "i64";
    }
}

// Entry i of the result belongs to the same member as M::keys[i] and seen[i] in read_fields,
// because it is filled by walking M::members in order.
template <class T>
constexpr auto optional_members() {
    using M = struct_meta<T>;
    std::array<bool, M::size> a{};
    std::size_t i = 0;
    // The member access sits inside decltype, so no T is built. It yields a reference type, which
    // must be stripped before is_optional can match.
    boost::mp11::mp_for_each<typename M::members>([&](auto d) {
        using Member = std::remove_cvref_t<decltype(std::declval<T&>().*d.pointer)>;
        a[i++] = is_optional<Member>::value;
    });
    return a;
}

// Turns a run-time index into a compile-time one, since each member has its own type and needs its
// own read_value instance. The index must be below M::size.
template <class T>
bool read_member(TextSource& s, T& v, std::size_t index) {
    using M = struct_meta<T>;
    // mp_with_index does not compile for a count of zero, so a struct without members needs its
    // own branch.
    if constexpr (M::size == 0) {
        return false;
    } else {
        return boost::mp11::mp_with_index<M::size>(index, [&](auto I) {
            using D = boost::mp11::mp_at_c<typename M::members, I>;
            return read_value(s, v.*D::pointer);
        });
    }
}

// Reads the members of an object whose '{' is consumed (and, when !first, some members too).
// `skip_key` is a key read elsewhere (the tag of a tagged enumeration).
template <class T>
bool read_fields(TextSource& s, T& v, bool first, std::string_view skip_key = {}) {
    using M = struct_meta<T>;
    std::array<bool, M::size> seen{};
    std::string_view key;
    // The step clears `first` on `continue` as well, so a skipped or extra member still counts as
    // the one before the next.
    for (;; first = false) {
        // Negative is an error, zero is the end of the object, and positive means `key` is set and
        // its value comes next. That value has to be consumed before the next call.
        const int r = s.next_member(first, key);
        if (r < 0) return false;
        if (r == 0) break;
        const std::size_t i = M::find(key);
        if (i == npos) {
            // The tag is normally not a member of the struct, so it must be let through here,
            // before the branches below could store it in the extra map or reject it as unknown.
            if (!skip_key.empty() && key == skip_key) {
                if (!s.skip_value()) return false;
                continue;
            }
            // An unknown key has three outcomes, settled per type: a struct with an extra member
            // collects it, even if it also denies unknown keys; otherwise deny_unknown fails;
            // otherwise the value is skipped.
            if constexpr (M::extra != npos) {
                // Copied before the value is read, so the name does not depend on how long the
                // view stays valid while the source moves on.
                std::string k(key);
                boost::json::value value;
                if (!read_json_value(s, value)) return false;
                if constexpr (requires { v.*boost::mp11::mp_at_c<typename M::members, M::extra>::pointer; }) {
                    auto& extra = v.*boost::mp11::mp_at_c<typename M::members, M::extra>::pointer;
                    // A repeated unknown key keeps its last value, whereas a repeated declared
                    // member is an error.
                    extra.insert_or_assign(std::move(k), std::move(value));
                }
                continue;
            } else if constexpr (M::deny_unknown) {
                return s.fail(unknown_field(key, M::field_keys));
            } else {
                if (!s.skip_value()) return false;
                continue;
            }
        }
        // Checked before reading, so a second occurrence never overwrites the first value.
        if (seen[i]) return fail_duplicate_field(s, M::keys[i]);
        seen[i] = true;
        if (!read_member(s, v, i)) return false;
    }
    static constexpr auto optional = optional_members<T>();
    for (std::size_t i = 0; i < M::size; ++i) {
        // A member may be absent if it is the extra map, has a default or is a std::optional.
        // Absent members are not touched, so they keep what `v` held on entry. With keys a, b, c
        // where only b has a default, {"a":1} passes b and fails on c.
        if (!seen[i] && i != M::extra && !M::has_default[i] && !optional[i])
            return fail_missing_field(s, M::keys[i]);
    }
    return true;
}

// Reads the remaining elements of an array form (its '[' and `done` elements already consumed).
template <class T>
bool read_elements(TextSource& s, T& v, bool first, const Expect& expect, std::size_t done = 0) {
    using M = struct_meta<T>;
    std::size_t n = 0;  // fields filled here
    for (;; first = false) {
        const int r = s.next_element(first);
        if (r < 0) return false;
        if (r == 0) break;
        // Tested before the read, as there is no member left for this element. With two fields and
        // a tag already consumed, the third field element arrives at n = 2 and the count passed on
        // is 1 + 2 = 3.
        if (n == M::field_count) return fail_longer_array(s, done + n);
        // The extra map has no place in the array form, so positions from it onward move up by
        // one. With extra = 1, elements 0, 1, 2 fill members 0, 2, 3.
        const std::size_t index = (M::extra != npos && n >= M::extra) ? n + 1 : n;
        if (!read_member(s, v, index)) return false;
        ++n;
    }
    // Only trailing fields can be missing in an array. Unlike in read_fields, being a
    // std::optional is not enough here: the member must have a default. Example: done = 1, three
    // fields, one read, the second with a default and the third without; the loop stops at j = 2
    // and reports length 3 against 4.
    for (std::size_t j = n; j < M::field_count; ++j) {
        const std::size_t index = (M::extra != npos && j >= M::extra) ? j + 1 : j;
        if (!M::has_default[index]) {
            // The length counts the fields before the first missing required one, those that took
            // their defaults included.
            return fail_shorter_record(s, done + j, expect, done + M::field_count);
        }
    }
    return true;
}

// A struct can be given as an object, matched by key, or as an array, matched by position.
// Reordering the described members therefore changes what an array means, but not what an object
// means.
template <class T>
bool read_struct(TextSource& s, T& v, const Expect& expect) {
    switch (s.peek()) {
        case Kind::object:
            return s.begin_object() && read_fields(s, v, true);
        case Kind::array:
            return s.begin_array() && read_elements(s, v, true, expect);
        case Kind::invalid:
            return false;
        default:
            return fail_invalid_type(s, expect.text());
    }
}

// Accepts a bare name, "a", or an object with one null member, {"a": null}. `v` is assigned only
// after the whole form has been checked, so a failed read leaves it unchanged.
template <class E>
bool read_enum(TextSource& s, E& v) {
    using M = enum_meta<E>;
    std::string_view name;
    switch (s.peek()) {
        case Kind::string: {
            if (!s.read_string_view(name)) return false;
            const std::size_t i = M::find(name);
            if (i == npos) return s.fail(unknown_variant(name, M::names));
            v = M::values[i];
            return true;
        }
        case Kind::object: {
            if (!s.begin_object()) return false;
            const int r = s.next_member(true, name);
            if (r < 0) return false;
            if (r == 0) return s.fail("invalid value: map, expected map with a single key");
            // Looked up now because `name` is handed to next_member again below; from then on only
            // the index is used.
            const std::size_t i = M::find(name);
            if (i == npos) return s.fail(unknown_variant(name, M::names));
            const Kind k = s.peek();
            // For an invalid token this returns false without reporting a type mismatch as well.
            // The same pattern recurs through the readers below.
            if (k != Kind::null) return k != Kind::invalid && fail_invalid_type(s, "unit variant");
            if (!s.read_null()) return false;
            // Moves past the closing brace and checks that no second key follows.
            const int end = s.next_member(false, name);
            if (end < 0) return false;
            if (end != 0) return s.fail("invalid value: map, expected map with a single key");
            v = M::values[i];
            return true;
        }
        case Kind::invalid:
            return false;
        default:
            return fail_invalid_type(s, "string or map");
    }
}

// Makes alternative `index` current and calls f(alternative, index constant).
template <class V, class F>
bool with_alternative(V& v, std::size_t index, F&& f) {
    using M = variant_meta<V>;
    // The index must be below M::size: callers check the result of M::find against npos first, or
    // count up to M::size.
    return boost::mp11::mp_with_index<M::size>(index, [&](auto I) {
        // emplace destroys the previous alternative and builds a fresh one, so members absent from
        // the text get the new object's initial values. It happens before the read, so a failed
        // read has already replaced the old content.
        auto& alt = v.as_variant().template emplace<I>();
        return f(alt, I);
    });
}

// Reads a variant whose tag lies beside the fields: {"tag": name, fields...} or [name, fields...].
// The alternative's type is unknown until the tag is read, so in an object any members ahead of it
// are skipped and read again afterwards.
template <class V>
bool read_internal(TextSource& s, V& v) {
    using M = variant_meta<V>;
    const auto expect_payload = [](std::size_t i) {
        return Expect{"struct variant", display_name<V>(), M::variant_names[i]};
    };
    const auto read_tag = [&](std::size_t& index) {
        std::string_view name;
        const Kind k = s.peek();
        if (k != Kind::string) return k != Kind::invalid && fail_invalid_type(s, "variant identifier");
        if (!s.read_string_view(name)) return false;
        index = M::find(name);
        if (index == npos) return s.fail(unknown_variant(name, M::names));
        return true;
    };
    switch (s.peek()) {
        case Kind::object: {
            // Marked before the brace is consumed, so that a rewind can enter the object afresh.
            const auto start = s.mark();
            if (!s.begin_object()) return false;
            std::string_view key;
            for (bool first = true;; first = false) {
                const int r = s.next_member(first, key);
                if (r < 0) return false;
                if (r == 0) return fail_missing_field(s, M::tag);
                // Skipping checks only that the value is well formed; whether it suits a member is
                // decided on the second pass.
                if (key != M::tag) {
                    if (!s.skip_value()) return false;
                    continue;
                }
                std::size_t index = 0;
                if (!read_tag(index)) return false;
                if (first)  // the usual case: the tag leads, the fields follow
                    return with_alternative(
                        v, index, [&](auto& alt, auto) { return read_fields(s, alt, false, M::tag); });
                // The tag came later, so the object is read again from its start, now with a known
                // type. For {"a":1,"tag":"x"}, the first pass skips a and finds x; the second
                // stores a and passes over the tag by way of skip_key. The results of peek and
                // begin_object are not tested because both already succeeded on this same text.
                s.reset(start);
                s.peek();
                s.begin_object();
                return with_alternative(v, index,
                                        [&](auto& alt, auto) { return read_fields(s, alt, true, M::tag); });
            }
        }
        case Kind::array: {
            if (!s.begin_array()) return false;
            const int r = s.next_element(true);
            if (r < 0) return false;
            if (r == 0)
                return s.fail("invalid length 0, expected internally tagged enum " +
                              std::string(display_name<V>()));
            std::size_t index = 0;
            if (!read_tag(index)) return false;
            // The tag was element 0, hence `first` is false and one element counts as done, which
            // keeps reported lengths in terms of the whole array.
            return with_alternative(v, index, [&](auto& alt, auto) {
                return read_elements(s, alt, false, expect_payload(index), 1);
            });
        }
        case Kind::invalid:
            return false;
        default:
            return fail_invalid_type(s, "internally tagged enum " + std::string(display_name<V>()));
    }
}

// Reads a variant whose name wraps the payload: {"name": payload}, or just "name" for an
// alternative without one.
template <class V>
bool read_external(TextSource& s, V& v) {
    using M = variant_meta<V>;
    std::string_view name;
    switch (s.peek()) {
        case Kind::string: {
            if (!s.read_string_view(name)) return false;
            const std::size_t i = M::find(name);
            if (i == npos) return s.fail(unknown_variant(name, M::names));
            return with_alternative(v, i, [&](auto& alt, auto) {
                using A = std::remove_cvref_t<decltype(alt)>;
                // The bare string form carries no payload, so it is complete only for a unit
                // alternative, which with_alternative has already made current.
                if constexpr (is_unit_alternative<A>)
                    return true;
                else
                    return s.fail("invalid type: unit variant, expected struct variant");
            });
        }
        case Kind::object: {
            if (!s.begin_object()) return false;
            const int r = s.next_member(true, name);
            if (r < 0) return false;
            if (r == 0) return s.fail("invalid value: map, expected map with a single key");
            const std::size_t i = M::find(name);
            if (i == npos) return s.fail(unknown_variant(name, M::names));
            const bool ok = with_alternative(v, i, [&](auto& alt, auto) {
                using A = std::remove_cvref_t<decltype(alt)>;
                if constexpr (is_unit_alternative<A>) {
                    const Kind k = s.peek();
                    if (k != Kind::null) return k != Kind::invalid && fail_invalid_type(s, "unit variant");
                    return s.read_null();
                } else if constexpr (described_struct<A>) {
                    // Called directly instead of through read_value, which would describe the
                    // expected form as a plain struct and not as this variant.
                    return read_struct(s, alt,
                                       Expect{"struct variant", display_name<V>(), M::variant_names[i]});
                } else {
                    return read_value(s, alt);
                }
            });
            if (!ok) return false;
            // The payload is consumed, so the object must end here; a second key would make the
            // choice of alternative ambiguous.
            const int end = s.next_member(false, name);
            if (end < 0) return false;
            if (end != 0) return s.fail("invalid value: map, expected map with a single key");
            return true;
        }
        case Kind::invalid:
            return false;
        default:
            return fail_invalid_type(s, "string or map");
    }
}

// Tries the alternatives in declaration order and keeps the first that reads, so a permissive one
// placed early hides those after it. When none matches, `v` is left holding the last one tried.
template <class V>
bool read_untagged(TextSource& s, V& v) {
    using M = variant_meta<V>;
    const auto start = s.mark();
    if (!s.skip_value()) return false;  // a syntax error is reported as such
    // The end of the value, found by skipping it once. Going back here after the attempts puts the
    // source past the value, wherever the last attempt stopped.
    const auto after = s.mark();
    for (std::size_t i = 0; i < M::size; ++i) {
        // A failed attempt can stop anywhere inside the value, so each one starts again from the
        // same mark.
        s.reset(start);
        if (with_alternative(v, i, [&](auto& alt, auto) { return read_value(s, alt); })) return true;
    }
    s.reset(after);
    return fail_no_variant_matched(s, display_name<V>());
}

// The length must match exactly: unlike a struct's array form, a tuple has no defaults to fill a
// gap.
template <class T, class Tuple, std::size_t... I>
bool read_tuple(TextSource& s, Tuple& t, std::index_sequence<I...>) {
    const Kind k = s.peek();
    if (k != Kind::array)
        return k != Kind::invalid && fail_invalid_type(s, "a tuple of size " + std::to_string(sizeof...(I)));
    if (!s.begin_array()) return false;
    std::size_t n = 0;
    const auto one = [&](auto& e) {
        // n doubles as the `first` flag and as the length to report. For a pair given [1], the
        // second call gets r = 0 with n = 1, so the message says length 1, expected size 2.
        const int r = s.next_element(n == 0);
        if (r < 0) return false;
        if (r == 0)
            return s.fail("invalid length " + std::to_string(n) + ", expected a tuple of size " +
                          std::to_string(sizeof...(I)));
        ++n;
        return read_value(s, e);
    };
    // The fold over && runs left to right and stops at the first failure, which keeps elements and
    // text in step. For an empty tuple it is simply true.
    if (!(one(std::get<I>(t)) && ...)) return false;
    const int r = s.next_element(n == 0);
    if (r < 0) return false;
    if (r != 0) return s.fail("trailing characters");
    return true;
}

template <class T>
bool read_value(TextSource& s, T& v) {
    // The order of the branches matters: bool is also an unsigned integral type, so it has to be
    // caught before the integers.
    if constexpr (std::is_same_v<T, bool>) {
        return read_bool_value(s, v);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        std::uint64_t u = 0;
        // The limit is T's own maximum, 255 for an 8-bit field, and the narrowing cast below
        // relies on it.
        if (!read_unsigned(s, u, std::numeric_limits<T>::max(), integer_name<T>())) return false;
        v = static_cast<T>(u);
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        std::int64_t i = 0;
        if (!read_signed(s, i, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                         integer_name<T>()))
            return false;
        v = static_cast<T>(i);
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        double d = 0;
        if (!read_double(s, d)) return false;
        v = static_cast<T>(d);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return read_string_value(s, v);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        std::string text;
        if (!read_string_value(s, text, "path string")) return false;
        v = std::move(text);
        return true;
    } else if constexpr (std::is_same_v<T, boost::json::value>) {
        return read_json_value(s, v);
    } else if constexpr (std::is_same_v<T, std::monostate>) {
        const Kind k = s.peek();
        if (k != Kind::null) return k != Kind::invalid && fail_invalid_type(s, "unit");
        return s.read_null();
    } else if constexpr (is_optional<T>::value) {
        const Kind k = s.peek();
        if (k == Kind::invalid) return false;
        // Null is taken by the optional itself and never reaches the inner type, so null for an
        // optional of an optional empties the outer one.
        if (k == Kind::null) {
            v.reset();
            return s.read_null();
        }
        return read_value(s, v.emplace());
    } else if constexpr (is_vector<T>::value) {
        const Kind k = s.peek();
        if (k != Kind::array) return k != Kind::invalid && fail_invalid_type(s, "a sequence");
        if (!s.begin_array()) return false;
        v.clear();
        for (bool first = true;; first = false) {
            const int r = s.next_element(first);
            // Zero is the end of the array and so a success; a negative result is a failure.
            if (r <= 0) return r == 0;
            // std::vector<bool> packs its bits and hands out a proxy, which cannot bind to the
            // bool& that read_value takes, so the element goes through a local.
            if constexpr (std::is_same_v<typename T::value_type, bool>) {
                bool b = false;
                if (!read_value(s, b)) return false;
                v.push_back(b);
            } else {
                if (!read_value(s, v.emplace_back())) return false;
            }
        }
    } else if constexpr (is_std_array<T>::value) {
        constexpr std::size_t N = std::tuple_size_v<T>;
        const Kind k = s.peek();
        if (k != Kind::array) return k != Kind::invalid && fail_not_array_of(s, N);
        if (!s.begin_array()) return false;
        std::size_t n = 0;
        for (bool first = true;; first = false) {
            const int r = s.next_element(first);
            if (r < 0) return false;
            if (r == 0) break;
            // Has to precede the read, as v[N] would be out of bounds.
            if (n == N) return fail_longer_array(s, n);
            if (!read_value(s, v[n++])) return false;
        }
        if (n < N) return fail_shorter_array(s, n, N);
        return true;
    } else if constexpr (is_string_map<T>::value) {
        const Kind k = s.peek();
        if (k != Kind::object) return k != Kind::invalid && fail_invalid_type(s, "a map");
        if (!s.begin_object()) return false;
        v.clear();
        std::string_view key;
        for (bool first = true;; first = false) {
            const int r = s.next_member(first, key);
            if (r <= 0) return r == 0;
            std::string k(key);
            typename T::mapped_type value{};
            if (!read_value(s, value)) return false;
            // A repeated key is no error in a map: the last value wins.
            v.insert_or_assign(std::move(k), std::move(value));
        }
    } else if constexpr (described_enum<T>) {
        return read_enum(s, v);
    } else if constexpr (variant_record<T>) {
        using M = variant_meta<T>;
        if constexpr (M::form == tagging::internal)
            return read_internal(s, v);
        else if constexpr (M::form == tagging::external)
            return read_external(s, v);
        else
            return read_untagged(s, v);
    } else if constexpr (described_struct<T>) {
        return read_struct(s, v, Expect{"struct", display_name<T>()});
    } else if constexpr (requires { std::tuple_size<T>::value; }) {
        // std::array has a tuple_size too, but its own branch above takes it first; pairs and
        // tuples arrive here.
        return read_tuple<T>(s, v, std::make_index_sequence<std::tuple_size_v<T>>{});
    } else {
        // The condition depends on T, so it fires only when this branch is instantiated for an
        // unsupported type.
        static_assert(sizeof(T) == 0, "type is not a record: describe it or give it a supported form");
    }
}

}  // namespace quorv::records::detail
