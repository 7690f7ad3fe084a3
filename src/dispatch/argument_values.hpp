// Single arguments read on their own with their type's record reader, and a value written as a
// reply. Templates: include only where a single value is read outside an argument record.
#pragma once

#include <optional>

#include "dispatch/arguments.hpp"
#include "dispatch/command.hpp"
#include "records/records.hpp"

namespace quorv::dispatch {

// A required argument read with its type's record reader.
template <class T>
Result<T> arg(const FrontendCall& call, std::string_view key) {
    QUORV_TRY(const boost::json::value* v, find_argument(call, key, true));
    auto r = records::from_value<T>(*v);
    if (!r) return make_error(invalid_args_sentence(key, call.name, r.message()));
    return std::move(r).value();
}

// An argument the command declares optional: absent or null reads as none.
template <class T>
Result<std::optional<T>> opt_arg(const FrontendCall& call, std::string_view key) {
    QUORV_TRY(const boost::json::value* v, find_argument(call, key, false));
    if (v == nullptr) return std::optional<T>{};
    auto r = records::from_value<T>(*v);
    if (!r) return make_error(invalid_args_sentence(key, call.name, r.message()));
    return std::optional<T>(std::move(r).value());
}

// Writes a success value as the call's reply; a value that cannot be written rejects instead.
template <class T>
CommandResult reply(const T& value) {
    auto r = records::try_to_json(value);
    if (!r) return std::move(r).error();
    return Reply{std::move(r).value()};
}

}  // namespace quorv::dispatch
