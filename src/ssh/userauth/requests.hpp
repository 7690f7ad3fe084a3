// The user-authentication requests of the login, as libssh sends them on a non-blocking session:
// each waits for the server's reply and answers success, failure (with the methods that can
// continue and the partial-success flag) or the library's error.
#pragma once

#include <libssh/libssh.h>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/client/session_core.hpp"

namespace quorv::ssh::userauth {

struct KeyFree {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
// A libssh key owned here.
using Key = std::unique_ptr<ssh_key_struct, KeyFree>;

// The methods of SSH user authentication, by their wire names.
enum class Method : std::uint8_t {
    none = 0,
    password = 1,
    publickey = 2,
    hostbased = 3,
    keyboard_interactive = 4,
    gssapi_with_mic = 5,
    gssapi_keyex = 6,
};

std::string_view method_name(Method method);

struct Reply {
    enum class Kind { success, failure, error };
    Kind kind = Kind::failure;
    std::vector<Method> methods;  // failure: what the server lets continue
    bool partial = false;         // failure: the attempt counted, another method is wanted
    std::string error;            // error: the library's text ("connection closed" once it ended)

    bool ok() const { return kind == Kind::success; }
};

// libssh's method bits as methods (gssapi-keyex is not among them).
std::vector<Method> methods_from_mask(int mask);

// The reply for a libssh answer code of a user-authentication call.
Reply reply_of(client::SessionCore& core, int rc);

boost::asio::awaitable<Reply> request_none(client::SessionCore& core, std::string user);
boost::asio::awaitable<Reply> request_password(client::SessionCore& core, std::string user,
                                               std::string password);
// A signed publickey request with `key` (a private key, carrying a certificate when one is
// presented), whose signature algorithm libssh picks from `algorithms` (a comma list).
boost::asio::awaitable<Reply> request_publickey(client::SessionCore& core, std::string user, ssh_key key,
                                                std::string algorithms);

// "SHA256:..." of a key's public half, as ssh-keygen -lf prints it.
std::string fingerprint_of(ssh_key key);
// The SSH name of a key's type ("ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...).
std::string key_type_name(ssh_key key);
bool is_rsa(ssh_key key);
// The public half in the SSH wire encoding.
std::vector<std::uint8_t> public_blob(ssh_key key);
// A copy of the public half; null when libssh cannot make one.
Key public_copy(ssh_key key);

}  // namespace quorv::ssh::userauth
