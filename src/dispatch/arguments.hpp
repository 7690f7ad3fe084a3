// What every handler may need of its call besides its argument record: the argument error
// sentence, the arguments' text, the application state and stream channels. No record templates
// here: the argument records are read by the command layer (dispatch/read_arguments.hpp).
#pragma once

#include <boost/json/fwd.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "dispatch/call.hpp"

namespace quorv::dispatch {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_sentence(std::string_view key, std::string_view command, std::string_view reason);

// The argument error of a call whose payload is raw bytes rather than a JSON object.
Error bytes_payload_error(const FrontendCall& call, std::string_view key);

// The arguments' JSON text: the page's own text, or `body` written out once when the call was
// built in-process. Null when the call carries raw bytes.
const std::string* arguments_text(FrontendCall& call);

// The member named `key`, or null when it is absent or JSON null and `required` is false.
// Fails with the argument error when a required key is absent or the call carries raw bytes.
Result<const boost::json::value*> find_argument(const FrontendCall& call, std::string_view key,
                                                bool required);

// Overwrites the string member `key` of the parsed arguments (a secret the record reader has taken).
void wipe_argument(FrontendCall& call, std::string_view key) noexcept;

// The application state registered with the shell.
Result<std::shared_ptr<state::AppState>> app_state(const FrontendCall& call);

// A stream channel passed as the argument `key` in the form {"__channel": id}.
Result<std::shared_ptr<StreamChannel>> channel_arg(const FrontendCall& call, std::string_view key);

}  // namespace quorv::dispatch
