// Declaring records: the per-type options that the generic JSON writer and reader follow.
//
// A record is a struct described with BOOST_DESCRIBE_STRUCT; a unit enumeration is an enum
// described with BOOST_DESCRIBE_ENUM; an enumeration with data is a class derived from
// `records::variant_of<...>` whose alternatives are described structs (an alternative without
// members is a value without data). Options are given by specialising `record_traits<T>`; every
// member of the specialisation is optional:
//
//   template <> struct quorv::records::record_traits<IceServer> {
//       static constexpr std::string_view name = "IceServer";            // "struct IceServer"
//       static constexpr std::string_view omit_empty[] = {"username"};   // left out when absent/empty/false
//       static constexpr std::string_view defaults[] = {"credential"};   // keeps its initial value when
//       missing static constexpr records::alias aliases[] = {{"passwordRef", "password_ref"}}; static
//       constexpr records::rename keys[] = {{"new_", "new"}};      // JSON key differing from the member
//       static constexpr bool deny_unknown = true;                        // refuse members not listed
//       static constexpr std::string_view extra = "rest";                 // map member collecting other
//       members
//   };
//
// Unit enumerations may replace their texts (declaration order of BOOST_DESCRIBE_ENUM):
//   static constexpr std::string_view names[] = {"tarGz", "tarBz2", ...};
// Enumerations with data give their form, texts (one per alternative) and, for internal tagging, the tag:
//   static constexpr records::tagging form = records::tagging::internal;  // or external, untagged
//   static constexpr std::string_view tag = "kind";
//   static constexpr std::string_view names[] = {"progress", "done", "failed"};
//   static constexpr std::string_view variant_names[] = {"Progress", "Done", "Failed"};  // for messages
#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <string_view>
#include <variant>

namespace quorv::records {

template <class T>
struct record_traits {};

// A second accepted key for a member on reading.
struct alias {
    std::string_view member;
    std::string_view key;
};

// The JSON key of a member whose C++ name cannot be the key.
struct rename {
    std::string_view member;
    std::string_view key;
};

enum class tagging { internal, external, untagged };

// Base of enumerations with data: `struct JobEvent : variant_of<Progress, Summary, Failed> { using
// variant_of::variant_of; };`
template <class... Alternatives>
struct variant_of : std::variant<Alternatives...> {
    using base_variant = std::variant<Alternatives...>;
    using std::variant<Alternatives...>::variant;
    using std::variant<Alternatives...>::operator=;

    base_variant& as_variant() noexcept { return *this; }
    const base_variant& as_variant() const noexcept { return *this; }
    bool operator==(const variant_of&) const = default;
};

}  // namespace quorv::records
