/*
 * Turns libssh's user-authentication calls into awaitable requests that end in one `Reply`, and
 * reads names, fingerprints and blobs from its keys. A request repeats its libssh call through
 * `core.retry` for as long as the library answers SSH_AUTH_AGAIN, then passes the final code to
 * `reply_of`, which asks the same session for the method list or the error text. That second look
 * describes the latest exchange, so it has to happen before another request starts.
 */
#include "ssh/userauth/requests.hpp"

#include <algorithm>

#include "crypto/encoding.hpp"

namespace quorv::ssh::userauth {

namespace asio = boost::asio;

std::string_view method_name(Method method) {
    switch (method) {
        case Method::none:
            return "none";
        case Method::password:
            return "password";
        case Method::publickey:
            return "publickey";
        case Method::hostbased:
            return "hostbased";
        case Method::keyboard_interactive:
            return "keyboard-interactive";
        case Method::gssapi_with_mic:
            return "gssapi-with-mic";
        case Method::gssapi_keyex:
            return "gssapi-keyex";
    }
    return "none";
}

// The result follows the order of the table, not a preference of the server: a mask with the
// interactive and password bits gives password, then keyboard_interactive. Bits without a table
// row are dropped, and a zero mask gives an empty list.
std::vector<Method> methods_from_mask(int mask) {
    struct Bit {
        int bit;
        Method method;
    };
    static constexpr Bit bits[] = {
        {SSH_AUTH_METHOD_NONE, Method::none},
        {SSH_AUTH_METHOD_PASSWORD, Method::password},
        {SSH_AUTH_METHOD_PUBLICKEY, Method::publickey},
        {SSH_AUTH_METHOD_HOSTBASED, Method::hostbased},
        {SSH_AUTH_METHOD_INTERACTIVE, Method::keyboard_interactive},
        {SSH_AUTH_METHOD_GSSAPI_MIC, Method::gssapi_with_mic},
    };
    std::vector<Method> out;
    for (const auto& b : bits) {
        if (mask & b.bit) out.push_back(b.method);
    }
    return out;
}

Reply reply_of(client::SessionCore& core, int rc) {
    Reply reply;
    switch (rc) {
        case SSH_AUTH_SUCCESS:
            reply.kind = Reply::Kind::success;
            return reply;
        case SSH_AUTH_DENIED:
        case SSH_AUTH_PARTIAL:
            reply.kind = Reply::Kind::failure;
            // A partial success is still a failure here, so `ok()` stays false and the caller has
            // to go on with one of `methods`.
            reply.partial = rc == SSH_AUTH_PARTIAL;
            reply.methods =
                methods_from_mask(core.call([&] { return ssh_userauth_list(core.session(), nullptr); }));
            return reply;
        // Any code besides success, denied and partial ends here, SSH_AUTH_INFO included, so a
        // caller in a keyboard-interactive exchange must deal with that one first. `error` is
        // never left empty.
        default:
            reply.kind = Reply::Kind::error;
            if (core.closed()) {
                reply.error = "connection closed";
            } else {
                reply.error = core.call([&] { return std::string(ssh_get_error(core.session())); });
                if (reply.error.empty()) reply.error = "connection closed";
            }
            return reply;
    }
}

asio::awaitable<Reply> request_none(client::SessionCore& core, std::string user) {
    // `user` is a by-value parameter and so lives in the coroutine frame, which keeps `c_str()`
    // valid each time the call is repeated after a suspension.
    int rc = co_await core.retry([&] { return ssh_userauth_none(core.session(), user.c_str()); },
                                 SSH_AUTH_AGAIN, SSH_AUTH_ERROR);
    co_return reply_of(core, rc);
}

asio::awaitable<Reply> request_password(client::SessionCore& core, std::string user, std::string password) {
    int rc = co_await core.retry(
        [&] { return ssh_userauth_password(core.session(), user.c_str(), password.c_str()); }, SSH_AUTH_AGAIN,
        SSH_AUTH_ERROR);
    // This has to come after the last retry, because each repeat reads `password.c_str()` again.
    // It clears this coroutine's copy, not the caller's string.
    std::fill(password.begin(), password.end(), '\0');
    co_return reply_of(core, rc);
}

asio::awaitable<Reply> request_publickey(client::SessionCore& core, std::string user, ssh_key key,
                                         std::string algorithms) {
    // The accepted types are an option of the session, not of one request: the list stays in force
    // until it is set again, so it is set before every signed request. If libssh rejects the list,
    // nothing is sent.
    int set = core.call([&] {
        return ssh_options_set(core.session(), SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, algorithms.c_str());
    });
    if (set != SSH_OK) {
        Reply reply;
        reply.kind = Reply::Kind::error;
        reply.error = core.call([&] { return std::string(ssh_get_error(core.session())); });
        co_return reply;
    }
    int rc = co_await core.retry([&] { return ssh_userauth_publickey(core.session(), user.c_str(), key); },
                                 SSH_AUTH_AGAIN, SSH_AUTH_ERROR);
    co_return reply_of(core, rc);
}

std::string fingerprint_of(ssh_key key) {
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return "SHA256:?";
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    // The raw hash is released before `text` is checked, so the failure return below leaks
    // nothing; `text` is an allocation of its own.
    ssh_clean_pubkey_hash(&hash);
    if (text == nullptr) return "SHA256:?";
    std::string out(text);
    ssh_string_free_char(text);
    return out;
}

std::string key_type_name(ssh_key key) {
    const enum ssh_keytypes_e type = ssh_key_type(key);
    // The SSH name of an ECDSA key includes its curve, such as "ecdsa-sha2-nistp256", so it is
    // asked of the key itself; the name by type is the fallback.
    if (type == SSH_KEYTYPE_ECDSA_P256 || type == SSH_KEYTYPE_ECDSA_P384 || type == SSH_KEYTYPE_ECDSA_P521 ||
        type == SSH_KEYTYPE_ECDSA) {
        if (const char* name = ssh_pki_key_ecdsa_name(key)) return name;
    }
    const char* name = ssh_key_type_to_char(type);
    return name ? name : "unknown";
}

bool is_rsa(ssh_key key) {
    const enum ssh_keytypes_e type = ssh_key_type(key);
    return type == SSH_KEYTYPE_RSA || type == SSH_KEYTYPE_RSA_CERT01;
}

std::vector<std::uint8_t> public_blob(ssh_key key) {
    char* text = nullptr;
    // libssh hands out the blob as base64 text, which is decoded back to bytes. A failed export
    // and a failed decode both give an empty vector, so callers should treat empty as "no blob".
    if (ssh_pki_export_pubkey_base64(key, &text) != SSH_OK || text == nullptr) return {};
    auto blob = crypto::base64_decode(text);
    ssh_string_free_char(text);
    return blob ? std::move(*blob) : std::vector<std::uint8_t>{};
}

Key public_copy(ssh_key key) {
    ssh_key out = nullptr;
    if (ssh_pki_export_privkey_to_pubkey(key, &out) != SSH_OK) return nullptr;
    return Key(out);
}

}  // namespace quorv::ssh::userauth
