// The method loop: follows the server's list of methods that can continue through the
// configuration's preference order (PreferredAuthentications), honours partial success and the
// attempt limits, and ends with an outcome or one error sentence.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>

#include "ssh/userauth/login.hpp"
#include "ssh/userauth/publickey_attempt.hpp"

namespace quorv::ssh::userauth {

// How one gssapi-with-mic attempt ended, when it did not end the login with an error.
enum class GssOutcome { accepted, partial, refused, skipped };
using GssapiAttempt = std::function<boost::asio::awaitable<Result<GssOutcome>>(
    client::SessionCore&, std::string host, sshconf::GssIdentityOptions options)>;

// What the loop uses besides the session: the agent (opened by the caller, may be null), signers
// of token and security keys found for the login, and the steps other folders provide.
struct LoopServices {
    AgentLink* agent = nullptr;
    // Token keys, gathered when publickey is first selected (empty: none).
    std::function<boost::asio::awaitable<std::vector<std::shared_ptr<ExternalSigner>>>()> gather_external;
    GssapiAttempt gssapi;  // empty: gssapi-with-mic is passed over
};

boost::asio::awaitable<Result<client::AuthOutcome>> userauth_methods(client::SessionCore& core,
                                                                     const LoginContext& context,
                                                                     LoopServices services);

}  // namespace quorv::ssh::userauth
