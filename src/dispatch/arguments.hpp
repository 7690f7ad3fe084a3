// Reading a command's named arguments from its call, with the argument error sentences
// the front end shows unchanged.
#pragma once

#include <boost/json/value.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "dispatch/command.hpp"
#include "records/records.hpp"

namespace quorv::dispatch {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_sentence(std::string_view key, std::string_view command, std::string_view reason);

// The member named `key`, or null when it is absent or JSON null and `required` is false.
// Fails with the argument error when a required key is absent or the call carries raw bytes.
Result<const boost::json::value*> find_argument(const FrontendCall& call, std::string_view key, bool required);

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

// The application state registered with the shell.
Result<std::shared_ptr<state::AppState>> app_state(const FrontendCall& call);

// A stream channel passed as the argument `key` in the form {"__channel": id}.
Result<std::shared_ptr<StreamChannel>> channel_arg(const FrontendCall& call, std::string_view key);

// Writes a success value as the call's reply; a value that cannot be written rejects instead.
template <class T>
CommandResult reply(const T& value) {
    auto r = records::try_to_json(value);
    if (!r) return std::move(r).error();
    return Reply{std::move(r).value()};
}

}  // namespace quorv::dispatch
