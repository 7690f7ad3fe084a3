// The public-key identities of a login in the order they are offered: token keys, the session's
// own key, the configuration's key files (each preceded by its certificates), then the agent's
// keys that matched none of them. Gathering never fails: a source that cannot be read is logged
// and gives nothing.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ssh/base/external_signer.hpp"
#include "ssh/client/login.hpp"
#include "ssh/sshconf/auth_options.hpp"
#include "ssh/userauth/agent_link.hpp"
#include "ssh/userauth/requests.hpp"

namespace quorv::ssh::userauth {

// The session's own key: its text, passphrase and typed path.
struct SessionKeySource {
    std::string text;
    std::optional<std::string> passphrase;
    std::optional<std::string> path;  // as typed; none for an imported key
};
struct KeyFileSource {
    std::string path;  // expanded
};
struct AgentKeySource {
    AgentEntry entry;
};
// A key whose signatures are made by our own code outside libssh (token keys, security keys).
struct ExternalKeySource {
    std::shared_ptr<ExternalSigner> signer;
};
using IdentitySource = std::variant<SessionKeySource, KeyFileSource, AgentKeySource, ExternalKeySource>;

struct PublicKeyIdentity {
    std::string description;
    Key certificate;  // presented instead of the plain key when set
    IdentitySource source;
    Key public_key;  // the plain key; none when it cannot be had without the passphrase
};

struct GatherInput {
    client::KeySource own_key;
    std::optional<std::string> own_passphrase;
    const sshconf::AuthOptions* settings = nullptr;
    // The agent's answer to the identities request; none when no agent is connected.
    std::optional<Result<std::vector<AgentEntry>>> agent_entries;
    // Token and security keys found before gathering (in their order), offered first.
    std::vector<std::shared_ptr<ExternalSigner>> external_keys;
    std::filesystem::path home;  // for the default key files
};

std::vector<PublicKeyIdentity> gather_publickey_identities(GatherInput input);

}  // namespace quorv::ssh::userauth
