// One public-key identity offered to the server: the algorithm choice, the offer, and the
// signature by the agent, by libssh with an unlocked key file, or by our own signer.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "prompts/prompter.hpp"
#include "records/event.hpp"
#include "ssh/client/session_core.hpp"
#include "ssh/userauth/identities.hpp"
#include "ssh/userauth/identity_signer.hpp"
#include "ssh/userauth/key_algorithm.hpp"

namespace quorv::ssh::userauth {

struct AttemptResult {
    enum class Kind {
        reply,     // the server answered (success or failure), or the library failed (error)
        not_used,  // our side could not sign (`reason`): the next identity
        skipped,   // not offered (no algorithm allowed): the next identity
    };
    Kind kind = Kind::reply;
    Reply reply;
    std::string reason;
    Key loaded;                              // the private key unlocked for the attempt (for AddKeysToAgent)
    std::optional<std::string> loaded_text;  // its text, when it needed no passphrase
};

struct AttemptContext {
    std::string user;
    AlgorithmPolicy policy;
    SignerContext signer;
    AgentLink* agent = nullptr;
    records::EventSink events;  // security-key touch notices
};

// A publickey request for a key our own code signs for (token keys, security keys), through the
// in-process agent. A signer that fails passes the identity over with its sentence.
boost::asio::awaitable<AttemptResult> external_publickey(client::SessionCore& core, std::string user,
                                                         ExternalSigner& signer, std::string algorithms);

// The server's preferred RSA signature as far as it can be told: libssh 0.10 does not show the
// server-sig-algs list, so an OpenSSH server of 7.2 or later (which announces both SHA-2 hashes)
// answers sha512, an older one legacy, any other server kRsaHashUnknown.
std::uint8_t server_rsa_preference(client::SessionCore& core);

// The comma list libssh may pick the request's signature algorithm from for a choice.
std::string request_algorithms(ssh_key public_key, bool certificate, std::uint8_t choice,
                               const AlgorithmPolicy& policy);

boost::asio::awaitable<AttemptResult> offer_identity(client::SessionCore& core,
                                                     const PublicKeyIdentity& identity,
                                                     const AttemptContext& context);

}  // namespace quorv::ssh::userauth
