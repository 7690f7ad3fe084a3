// Compile-time tables built from the descriptions and from record_traits: keys, aliases and options
// of each record member, texts of enumerations.
#pragma once

#include <array>
#include <boost/describe/enumerators.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/traits.hpp"

namespace quorv::records::detail {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// The unqualified name of T, taken from the compiler's function signature.
template <class T>
constexpr std::string_view type_name() {
    std::string_view p = __PRETTY_FUNCTION__;
    const auto start = p.find("T = ") + 4;
    auto end = p.find_first_of(";]", start);
    std::string_view full = p.substr(start, end - start);
    const auto colon = full.rfind("::");
    return colon == std::string_view::npos ? full : full.substr(colon + 2);
}

template <class T>
constexpr std::string_view display_name() {
    if constexpr (requires { record_traits<T>::name; })
        return record_traits<T>::name;
    else
        return type_name<T>();
}

// ---- kinds of types -------------------------------------------------------------------------

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_string_map : std::false_type {};
template <class V, class C, class A>
struct is_string_map<std::map<std::string, V, C, A>> : std::true_type {};

template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};

template <class T>
concept described_struct = boost::describe::has_describe_members<T>::value && std::is_class_v<T>;

template <class T>
concept described_enum = boost::describe::has_describe_enumerators<T>::value && std::is_enum_v<T>;

template <class T>
concept variant_record = requires(const T& t) {
    typename T::base_variant;
    t.as_variant();
};

template <class T>
using members_of = boost::describe::describe_members<T, boost::describe::mod_public>;

// ---- structs ---------------------------------------------------------------------------------

template <std::size_t N>
constexpr std::size_t index_in(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return i;
    return npos;
}

template <class T>
constexpr auto member_names() {
    using members = members_of<T>;
    std::array<std::string_view, boost::mp11::mp_size<members>::value> a{};
    std::size_t i = 0;
    boost::mp11::mp_for_each<members>([&](auto d) { a[i++] = d.name; });
    return a;
}

template <std::size_t N, class List>
constexpr bool all_known(const std::array<std::string_view, N>& names, const List& list) {
    for (const auto& m : list) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(m)>, std::string_view>) {
            if (index_in(names, m) == npos) return false;
        } else {
            if (index_in(names, m.member) == npos) return false;
        }
    }
    return true;
}

template <class T>
struct struct_meta {
    using members = members_of<T>;
    using traits = record_traits<T>;
    static constexpr std::size_t size = boost::mp11::mp_size<members>::value;
    static constexpr std::array<std::string_view, size> cxx_names = member_names<T>();

    static constexpr std::array<std::string_view, size> keys = [] {
        auto a = cxx_names;
        if constexpr (requires { traits::keys; }) {
            static_assert(all_known(member_names<T>(), traits::keys),
                          "record_traits::keys names a member that does not exist");
            for (const auto& r : traits::keys) a[index_in(a, r.member)] = r.key;
        }
        return a;
    }();

    static constexpr std::array<std::string_view, size> aliases = [] {
        std::array<std::string_view, size> a{};
        if constexpr (requires { traits::aliases; }) {
            static_assert(all_known(member_names<T>(), traits::aliases),
                          "record_traits::aliases names a member that does not exist");
            for (const auto& r : traits::aliases) a[index_in(member_names<T>(), r.member)] = r.key;
        }
        return a;
    }();

    static constexpr std::array<bool, size> omit_empty = [] {
        std::array<bool, size> a{};
        if constexpr (requires { traits::omit_empty; }) {
            static_assert(all_known(member_names<T>(), traits::omit_empty),
                          "record_traits::omit_empty names a member that does not exist");
            for (auto m : traits::omit_empty) a[index_in(member_names<T>(), m)] = true;
        }
        return a;
    }();

    static constexpr std::array<bool, size> has_default = [] {
        std::array<bool, size> a{};
        if constexpr (requires { traits::defaults; }) {
            static_assert(all_known(member_names<T>(), traits::defaults),
                          "record_traits::defaults names a member that does not exist");
            for (auto m : traits::defaults) a[index_in(member_names<T>(), m)] = true;
        }
        return a;
    }();

    static constexpr std::size_t extra = [] {
        if constexpr (requires { traits::extra; }) {
            static_assert(index_in(member_names<T>(), traits::extra) != npos,
                          "record_traits::extra names a member that does not exist");
            return index_in(member_names<T>(), traits::extra);
        } else {
            return npos;
        }
    }();

    static constexpr bool deny_unknown = [] {
        if constexpr (requires { traits::deny_unknown; })
            return traits::deny_unknown;
        else
            return false;
    }();

    // Keys that take part in reading (the extra member has none), in declaration order.
    static constexpr std::size_t field_count = size - (extra == npos ? 0 : 1);
    static constexpr std::array<std::string_view, field_count> field_keys = [] {
        std::array<std::string_view, field_count> a{};
        std::size_t j = 0;
        for (std::size_t i = 0; i < size; ++i)
            if (i != extra) a[j++] = keys[i];
        return a;
    }();

    static std::size_t find(std::string_view key) noexcept {
        for (std::size_t i = 0; i < size; ++i)
            if (i != extra && (keys[i] == key || (!aliases[i].empty() && aliases[i] == key))) return i;
        return npos;
    }
};

// ---- unit enumerations -----------------------------------------------------------------------

template <class E>
struct enum_meta {
    using list = boost::describe::describe_enumerators<E>;
    static constexpr std::size_t size = boost::mp11::mp_size<list>::value;

    static constexpr std::array<E, size> values = [] {
        std::array<E, size> a{};
        std::size_t i = 0;
        boost::mp11::mp_for_each<list>([&](auto d) { a[i++] = d.value; });
        return a;
    }();

    static constexpr std::array<std::string_view, size> names = [] {
        std::array<std::string_view, size> a{};
        if constexpr (requires { record_traits<E>::names; }) {
            static_assert(std::size(record_traits<E>::names) == size,
                          "record_traits::names must give one text per enumerator");
            std::size_t i = 0;
            for (auto n : record_traits<E>::names) a[i++] = n;
        } else {
            std::size_t i = 0;
            boost::mp11::mp_for_each<list>([&](auto d) { a[i++] = d.name; });
        }
        return a;
    }();

    static std::size_t find(std::string_view name) noexcept {
        for (std::size_t i = 0; i < size; ++i)
            if (names[i] == name) return i;
        return npos;
    }
    static constexpr std::size_t index_of(E v) noexcept {
        for (std::size_t i = 0; i < size; ++i)
            if (values[i] == v) return i;
        return npos;
    }
};

// ---- enumerations with data ------------------------------------------------------------------

template <class Base, std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> alternative_names(std::index_sequence<I...>) {
    return {type_name<std::variant_alternative_t<I, Base>>()...};
}

template <class V>
struct variant_meta {
    using base = typename V::base_variant;
    using traits = record_traits<V>;
    static constexpr std::size_t size = std::variant_size_v<base>;

    static constexpr tagging form = [] {
        if constexpr (requires { traits::form; })
            return traits::form;
        else
            return tagging::internal;
    }();
    static_assert(
        form != tagging::internal || requires { traits::tag; },
        "an internally tagged enumeration needs record_traits::tag");

    static constexpr std::string_view tag = [] {
        if constexpr (requires { traits::tag; })
            return std::string_view(traits::tag);
        else
            return std::string_view{};
    }();

    static constexpr std::array<std::string_view, size> names = [] {
        if constexpr (requires { traits::names; }) {
            static_assert(std::size(traits::names) == size,
                          "record_traits::names must give one text per alternative");
            std::array<std::string_view, size> a{};
            std::size_t i = 0;
            for (auto n : traits::names) a[i++] = n;
            return a;
        } else {
            return alternative_names<base>(std::make_index_sequence<size>{});
        }
    }();

    // Names used in "struct variant E::Name" reasons.
    static constexpr std::array<std::string_view, size> variant_names = [] {
        if constexpr (requires { traits::variant_names; }) {
            std::array<std::string_view, size> a{};
            std::size_t i = 0;
            for (auto n : traits::variant_names) a[i++] = n;
            return a;
        } else {
            return alternative_names<base>(std::make_index_sequence<size>{});
        }
    }();

    static std::size_t find(std::string_view name) noexcept {
        for (std::size_t i = 0; i < size; ++i)
            if (names[i] == name) return i;
        return npos;
    }
};

template <class A>
inline constexpr bool is_unit_alternative = [] {
    if constexpr (described_struct<A>)
        return boost::mp11::mp_size<members_of<A>>::value == 0;
    else
        return std::is_same_v<A, std::monostate>;
}();

}  // namespace quorv::records::detail
