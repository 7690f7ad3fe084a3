// Keyboard-interactive answered with a password the connection was given, asking nobody: what a
// login without questions can do with a server that takes passwords only through
// keyboard-interactive (PAM).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "ssh/userauth/requests.hpp"

namespace quorv::ssh::userauth {

// True when a prompt's text, its ASCII letters lower-cased, contains "password".
bool prompt_mentions_password(std::string_view text);

// One keyboard-interactive attempt: an information request without prompts gets an empty
// response; one hidden prompt that mentions a password gets `password` (once); any other question
// ends the attempt as a failure without methods, nothing sent.
boost::asio::awaitable<Reply> request_kbdint_password(client::SessionCore& core, std::string user,
                                                      std::string password);

}  // namespace quorv::ssh::userauth
