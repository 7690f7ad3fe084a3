// The login of an SSH connection once its transport is up: the method loop when the session's
// options carry the OpenSSH configuration's login settings, the simple login driver otherwise
// (never both). The connect layer hands `login_procedure` to Client::authenticate.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "records/event.hpp"
#include "ssh/client/client.hpp"
#include "ssh/client/login.hpp"
#include "ssh/sshconf/auth_options.hpp"

#include "prompts/prompter.hpp"
namespace quorv::identity {
class Keychain;
}

namespace quorv::ssh::userauth {

struct LoginContext {
    client::SshLogin credentials;
    std::string user;
    std::string host;  // as the session names it (questions, GSSAPI names)
    std::uint16_t port = 22;
    std::optional<sshconf::AuthOptions> plan;  // none: the simple driver
    // PubkeyAcceptedAlgorithms: none means every algorithm, empty none.
    std::optional<std::vector<std::string>> accepted_algorithms;
    // Approved PKCS11Provider library of the session's options, when one is set.
    std::optional<std::string> pkcs11_provider;
    prompts::Prompter* prompter = nullptr;  // null: nothing can be asked
    records::EventSink events;              // security-key touch notices; empty: none
    // Where UseKeychain reads and saves key passphrases; null: no keychain.
    std::shared_ptr<identity::Keychain> keychain;
};

// The login entry: an outcome (not_logged_in when nothing was accepted) or the sentence that ends
// the attempt. Runs on the session's strand with the session to itself.
boost::asio::awaitable<Result<client::AuthOutcome>> authenticate_user(client::SessionCore& core,
                                                                      LoginContext context);

// The same, for Client::authenticate.
client::LoginProcedure login_procedure(LoginContext context);

}  // namespace quorv::ssh::userauth
