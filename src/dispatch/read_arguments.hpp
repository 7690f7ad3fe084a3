// Reading a command's argument record: a described struct whose members are the command's named
// arguments, read by the strict record reader from the arguments' own JSON text in one walk.
//
// Each member is the argument of the same name (or of its `record_traits` rename); `std::optional` members
// may be absent or null, every other member is required. The arguments are judged in the record's member
// order and the first fault rejects the call with "invalid args `{key}` for command `{command}`: {reason}":
// a key the object lacks ("command {command} missing required key {key}"), a key given twice
// ("duplicate field `{key}`"), or the reader's own reason for a value of the wrong kind or range.
// Keys that name no argument are skipped. A `SecretText` member takes a string and is wiped with
// the record; its copy in the parsed arguments is wiped as soon as it is read.
//
// A member type may bring its own reader: `bool read_argument(records::TextSource&, T&)`, found by
// argument-dependent lookup, failing through `TextSource::fail`.
//
// Templates: included by the command layer's runner only, never by handlers.
#pragma once

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "dispatch/arguments.hpp"
#include "dispatch/secret_text.hpp"
#include "records/records.hpp"
#include "records/text_source.hpp"

namespace quorv::dispatch {

// The record of a command that takes no arguments.
struct NoArguments {};
BOOST_DESCRIBE_STRUCT(NoArguments, (), ())

namespace argument_detail {

template <class T>
struct optional_of {
    using type = void;
};
template <class T>
struct optional_of<std::optional<T>> {
    using type = T;
};

template <class T>
constexpr bool is_optional_v = !std::is_void_v<typename optional_of<T>::type>;

template <class T>
constexpr bool is_secret_v =
    std::is_same_v<T, SecretText> || std::is_same_v<typename optional_of<T>::type, SecretText>;

template <class T>
bool read_one(records::TextSource& s, T& v) {
    if constexpr (std::is_same_v<T, SecretText>) {
        return records::read_string_value(s, v.text());
    } else if constexpr (is_optional_v<T>) {
        const records::Kind k = s.peek();
        if (k == records::Kind::invalid) return false;
        if (k == records::Kind::null) {
            v.reset();
            return s.read_null();
        }
        return read_one(s, v.emplace());
    } else if constexpr (requires { read_argument(s, v); }) {
        return read_argument(s, v);
    } else {
        return records::detail::read_value(s, v);
    }
}

// One argument of the record being read: its key, its member, whether it may be left out or null,
// whether its text is wiped from the call once read, and the reader of its type; then, filled by
// the walk over the arguments, where its value starts and how often its key appears. A record's
// reader is its table of slots; the walk is the same for every record and out of line
// (dispatch/read_arguments.cpp), so each record adds its table and each member type its reader.
struct Slot {
    std::string_view key;
    void* member = nullptr;
    bool optional = false;
    bool secret = false;
    bool (*read)(records::TextSource&, void*) = nullptr;
    records::TextSource::Mark at{};
    int seen = 0;
};

template <class M>
bool read_member(records::TextSource& s, void* member) {
    return read_one(s, *static_cast<M*>(member));
}

// Reads the slots in order from the call's arguments, in one walk over their text; the first fault,
// if any. The error names the first slot's key when the call has no object of arguments or its text
// is not JSON.
std::optional<Error> read_slots(FrontendCall& call, std::span<Slot> slots);

}  // namespace argument_detail

template <class Args>
Result<Args> read_arguments(FrontendCall& call) {
    namespace bd = boost::describe;
    namespace mp = boost::mp11;
    using Members = bd::describe_members<Args, bd::mod_public>;
    constexpr std::size_t N = mp::mp_size<Members>::value;
    Args args{};
    if constexpr (N == 0) {
        return args;
    } else {
        // A member whose name cannot be the key (a C++ keyword) is renamed in its record_traits.
        auto key_of = [](std::string_view member) {
            if constexpr (requires { records::record_traits<Args>::keys; }) {
                for (const records::rename& r : records::record_traits<Args>::keys)
                    if (r.member == member) return r.key;
            }
            return member;
        };
        std::array<argument_detail::Slot, N> slots;
        mp::mp_for_each<mp::mp_iota_c<N>>([&](auto I) {
            using D = mp::mp_at_c<Members, I>;
            auto& member = args.*D::pointer;
            using M = std::remove_cvref_t<decltype(member)>;
            slots[I] = {.key = key_of(D::name),
                        .member = &member,
                        .optional = argument_detail::is_optional_v<M>,
                        .secret = argument_detail::is_secret_v<M>,
                        .read = &argument_detail::read_member<M>};
        });
        if (auto fault = argument_detail::read_slots(call, slots)) return std::move(*fault);
        return args;
    }
}

}  // namespace quorv::dispatch
