// How one host is logged in to, and one jump host ready for connecting. The SSH commands build
// these from a connect request; the login driver reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quorv::ssh::sshconf {
struct SessionOptions;
}

namespace quorv::ssh::client {

// Where the private key of a login comes from.
struct KeyFromFile {
    std::string path;  // as the session gives it; a leading "~" is expanded when loading
};
struct KeyFromText {
    std::string text;  // the private key itself (pasted, or from the "__ssh_keys__" vault)
};
using KeySource = std::variant<std::monostate, KeyFromFile, KeyFromText>;

struct SshLogin {
    KeySource key_source;                       // none for agent and password logins
    std::optional<std::string> key_passphrase;  // only meaningful with a key
    std::optional<std::string> password;        // absent for key and agent logins
    bool use_agent = false;                     // also offer the local agent's identities
};

struct HopTarget {
    SshLogin login;
    std::string host;
    std::string user;
    std::shared_ptr<const sshconf::SessionOptions> options;
    std::uint16_t port = 22;
};

}  // namespace quorv::ssh::client
