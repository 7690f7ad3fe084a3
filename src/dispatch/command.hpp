// The shape of a command handler and its answer.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "core/result.hpp"
#include "dispatch/call.hpp"

namespace quorv::dispatch {

// A command's success value as compact JSON text ("null" when it carries none).
struct Reply {
    std::string json;
};

// Success: resolved with the reply. Failure: rejected with the error's sentence.
using CommandResult = Result<Reply>;

inline CommandResult reply_null() {
    return Reply{"null"};
}

// Runs on the thread that delivers the call and returns the answer before the dispatcher returns.
using InlineHandler = CommandResult (*)(FrontendCall& call);
// Started on the asynchronous runtime; the call lives until the handler has answered.
using TaskHandler = boost::asio::awaitable<CommandResult> (*)(FrontendCall& call);

}  // namespace quorv::dispatch
