// TypeScript types of described records, as the record writer writes them and as the record reader
// accepts them. Records, unit enumerations and enumerations with data become named types collected
// in a `TsRecords`; everything else is written inline.
#pragma once

#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>

#include "dispatch/command.hpp"
#include "dispatch/json_of.hpp"
#include "dispatch/secret_text.hpp"
#include "records/detail/meta.hpp"

namespace quorv::ipc::contract {

// A type read or written by hand that has the JSON form of another: specialise with `using type = ...`.
template <class T>
struct ts_form {};

// A record that its own module writes by hand, leaving out the members named in `omitted` when they
// are empty (an absent optional, the default enumerator): specialise with
// `static constexpr std::string_view omitted[] = {...}`. Its received form marks those members as
// possibly missing, never null.
template <class T>
struct hand_written {};

// Which way a value travels: the page sends it (read by the record reader) or receives it (written
// by the record writer). They differ where the reader lets a member be left out.
enum class Way { sent, received };

class TsRecords {
  public:
    // The declarations, sorted by name.
    const std::map<std::string, std::string>& declarations() const { return declarations_; }
    // Types that have no TypeScript form here and were given as `unknown`.
    const std::map<std::string, std::string>& unknowns() const { return unknowns_; }

    // The TypeScript type of T travelling `way`.
    template <class T>
    std::string type(Way way);

  private:
    // `lead` goes before each member: a tab and a line each, or a space on one line.
    template <class T>
    std::string struct_fields(Way way, std::string_view lead);
    template <class T>
    std::string named(Way way);
    std::string quoted(std::string_view text) const;
    // Claims `name` for T; another type already holding it gets a qualified name instead.
    template <class T>
    std::string claim(std::string name);
    // The same for the type `mine`, whose namespace `pretty` (a __PRETTY_FUNCTION__ naming it as T)
    // gives.
    std::string claim_for(std::string name, std::type_index mine, std::string_view pretty);
    // The body of T's declaration travelling `way`.
    template <class T>
    std::string body_of(Way way);
    // Names and declares the type whose bodies `body` writes, under `base` or `base` + "Input".
    std::string declare(const std::string& base, Way way, std::string (TsRecords::*body)(Way));

    std::map<std::string, std::string> declarations_;
    std::map<std::string, std::type_index> owners_;
    std::map<std::string, std::pair<std::string, std::string>> bodies_;
    // Records whose bodies are being written (a record that contains itself meets itself there),
    // and those of them met in their sent form meanwhile.
    std::set<std::string> in_progress_;
    std::set<std::string> sent_while_in_progress_;
    std::map<std::string, std::string> unknowns_;
};

namespace detail = records::detail;

template <class T>
struct is_tuple_like : std::false_type {};
template <class... A>
struct is_tuple_like<std::tuple<A...>> : std::true_type {};
template <class A, class B>
struct is_tuple_like<std::pair<A, B>> : std::true_type {};

inline std::string TsRecords::quoted(std::string_view text) const {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A member key as a property name: bare when it is an identifier, quoted otherwise.
inline std::string property(std::string_view key) {
    bool identifier = !key.empty() && !(key[0] >= '0' && key[0] <= '9');
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '$'))
            identifier = false;
    if (identifier) return std::string(key);
    return "\"" + std::string(key) + "\"";
}

template <class T>
std::string TsRecords::claim(std::string name) {
    return claim_for(std::move(name), std::type_index(typeid(T)), __PRETTY_FUNCTION__);
}

inline std::string TsRecords::claim_for(std::string name, std::type_index mine, std::string_view pretty) {
    auto [it, fresh] = owners_.emplace(name, mine);
    if (fresh || it->second == mine) return name;
    // Another record has this name: this one takes its namespace's name in front ("credential_cmd"
    // gives "CredentialPasswordArgs").
    const auto start = pretty.find("T = ") + 4;
    std::string_view whole = pretty.substr(start, pretty.find_first_of(";]", start) - start);
    std::string_view space = whole.substr(0, whole.rfind("::"));
    space = space.substr(space.rfind("::") == std::string_view::npos ? 0 : space.rfind("::") + 2);
    if (space.ends_with("_cmd")) space.remove_suffix(4);
    std::string qualified;
    bool upper = true;
    for (char c : space) {
        if (c == '_') {
            upper = true;
            continue;
        }
        qualified += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    qualified += name;
    owners_.emplace(qualified, mine);
    return qualified;
}

// One member of an object type body: `lead`, the property, its type and, after a tab, a new line.
inline void append_field(std::string& out, std::string_view lead, std::string_view key, bool may_miss,
                         const std::string& value) {
    out.append(lead).append(property(key)).append(may_miss ? "?: " : ": ").append(value).append(";");
    if (lead == "\t") out += "\n";
}

// The members of a struct, as an object type body (without braces).
template <class T>
std::string TsRecords::struct_fields(Way way, std::string_view lead) {
    using M = detail::struct_meta<T>;
    std::string out;
    std::size_t index = 0;
    boost::mp11::mp_for_each<typename M::members>([&](auto d) {
        const std::size_t i = index++;
        if (i == M::extra) return;
        using Member = std::remove_cvref_t<decltype(std::declval<T&>().*d.pointer)>;
        constexpr bool optional = detail::is_optional<Member>::value;
        bool may_miss = false;
        std::string value;
        bool omitted_by_hand = false;
        if constexpr (requires { hand_written<T>::omitted; })
            for (std::string_view key : hand_written<T>::omitted) omitted_by_hand |= key == M::keys[i];
        if (way == Way::received) {
            if (M::omit_empty[i] || omitted_by_hand) {
                may_miss = true;
                if constexpr (optional)
                    value = type<typename Member::value_type>(way);
                else
                    value = type<Member>(way);
            } else {
                value = type<Member>(way);
            }
        } else {
            may_miss = optional || M::has_default[i];
            value = type<Member>(way);
        }
        append_field(out, lead, M::keys[i], may_miss, value);
    });
    return out;
}

template <class T>
std::string TsRecords::named(Way way) {
    return declare(claim<T>(std::string(detail::display_name<T>())), way, &TsRecords::body_of<T>);
}

template <class T>
std::string TsRecords::body_of(Way w) {
    if constexpr (detail::described_enum<T>) {
        std::string u;
        for (auto n : detail::enum_meta<T>::names) u += (u.empty() ? " " : " | ") + quoted(n);
        return u.empty() ? " never" : u;
    } else if constexpr (detail::variant_record<T>) {
        using M = detail::variant_meta<T>;
        std::string u;
        std::size_t index = 0;
        boost::mp11::mp_for_each<boost::mp11::mp_rename<typename T::base_variant, boost::mp11::mp_list>>(
            [&](auto alt) {
                using A = decltype(alt);
                const std::size_t i = index++;
                std::string one;
                if constexpr (M::form == records::tagging::internal) {
                    one = "{ " + property(M::tag) + ": " + quoted(M::names[i]) + ";";
                    if constexpr (detail::described_struct<A>) one += struct_fields<A>(w, " ");
                    one += " }";
                } else if constexpr (M::form == records::tagging::external) {
                    if constexpr (detail::is_unit_alternative<A>)
                        one = quoted(M::names[i]);
                    else
                        one = "{ " + property(M::names[i]) + ": " + type<A>(w) + " }";
                } else {
                    one = type<A>(w);
                }
                u += "\n\t| " + one;
            });
        return u;
    } else {
        using M = detail::struct_meta<T>;
        std::string fields = " {\n" + struct_fields<T>(w, "\t") + "}";
        if constexpr (M::extra != detail::npos) {
            // The members the record does not list are kept as they came.
            fields += " & Record<string, unknown>";
        }
        return fields;
    }
}

inline std::string TsRecords::declare(const std::string& base, Way way, std::string (TsRecords::*body)(Way)) {
    // The received form is `Name`; the sent form is `NameInput` where it differs. Each is declared
    // once it is used. A record that contains itself meets its own name while its bodies are being
    // written: it is named there and declared once they are complete (the sent form as an alias of
    // the received one where the two turn out alike).
    std::string received = base;
    std::string sent = base + "Input";
    if (in_progress_.contains(base)) {
        if (way == Way::received) return received;
        sent_while_in_progress_.insert(base);
        return sent;
    }
    if (!bodies_.contains(base)) {
        in_progress_.insert(base);
        std::pair<std::string, std::string> made{(this->*body)(Way::received), (this->*body)(Way::sent)};
        in_progress_.erase(base);
        bodies_[base] = std::move(made);
    }
    const auto& [received_body, sent_body] = bodies_[base];
    if (sent_while_in_progress_.contains(base) && sent_body == received_body)
        declarations_.emplace(sent, "export type " + sent + " = " + received + ";");
    if (way == Way::sent && sent_body != received_body) {
        declarations_.emplace(sent, "export type " + sent + " =" + sent_body + ";");
        return sent;
    }
    declarations_.emplace(received, "export type " + received + " =" + received_body + ";");
    return received;
}

template <class T>
std::string TsRecords::type(Way way) {
    if constexpr (std::is_same_v<T, void> || std::is_same_v<T, std::monostate> ||
                  std::is_same_v<T, std::nullptr_t>) {
        return "null";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_arithmetic_v<T>) {
        return "number";
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                         std::is_same_v<T, std::filesystem::path> ||
                         std::is_same_v<T, dispatch::SecretText>) {
        return "string";
    } else if constexpr (std::is_same_v<T, boost::json::value> || std::is_same_v<T, dispatch::Reply>) {
        return "unknown";  // any JSON value: the command writes it itself
    } else if constexpr (dispatch::is_json_of<T>::value) {
        return type<typename T::value_type>(way);
    } else if constexpr (detail::is_optional<T>::value) {
        return type<typename T::value_type>(way) + " | null";
    } else if constexpr (detail::is_vector<T>::value || detail::is_std_array<T>::value) {
        std::string e = type<typename T::value_type>(way);
        return e.find_first_of(" |&") == std::string::npos ? e + "[]" : "(" + e + ")[]";
    } else if constexpr (detail::is_string_map<T>::value) {
        return "Record<string, " + type<typename T::mapped_type>(way) + ">";
    } else if constexpr (requires { typename ts_form<T>::type; }) {
        return type<typename ts_form<T>::type>(way);
    } else if constexpr (detail::described_enum<T> || detail::variant_record<T> ||
                         detail::described_struct<T>) {
        return named<T>(way);
    } else if constexpr (is_tuple_like<T>::value) {
        std::string out = "[";
        std::apply([&](auto... e) { ((out += (out.size() > 1 ? ", " : "") + type<decltype(e)>(way)), ...); },
                   T{});
        return out + "]";
    } else {
        unknowns_.emplace(std::string(detail::type_name<T>()), "unknown");
        return "unknown";
    }
}

}  // namespace quorv::ipc::contract
