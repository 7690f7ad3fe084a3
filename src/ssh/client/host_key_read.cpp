/*
 * Turns a libssh key handle into a plain HostKey value. read_server_host_key takes the handle from
 * the session and passes it to describe_public_key, which exports it as base64, decodes that back
 * into the raw blob and derives fingerprint and picture from the blob. A failed step ends in a
 * connection_failed error.
 */
#include "ssh/client/host_key_read.hpp"

#include "ssh/base/error.hpp"
#include "ssh/knownhosts/digest.hpp"
#include "ssh/knownhosts/fingerprint.hpp"

namespace quorv::ssh::client {

std::string base64_unpadded(const unsigned char* data, std::size_t size) {
    std::string text = knownhosts::base64_encode({data, size});
    while (!text.empty() && text.back() == '=') text.pop_back();
    // A 32-byte digest encodes to 44 characters with one "=", so 43 remain.
    return text;
}

Result<HostKey> describe_public_key(ssh_key key) {
    HostKey out;
    const char* type = ssh_key_type_to_char(ssh_key_type(key));
    out.key_type = type ? type : "unknown";
    char* exported = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &exported) != SSH_OK || exported == nullptr)
        return SshError::connection_failed("cannot compute the host key's fingerprint").to_error();
    // The text must be copied first, as the next line gives libssh's buffer back.
    out.public_key_base64 = exported;
    ssh_string_free_char(exported);
    auto blob = knownhosts::base64_decode(out.public_key_base64);
    if (!blob) return SshError::connection_failed("cannot compute the host key's fingerprint").to_error();
    // The SHA-256 fingerprint and picture as ssh-keygen shows them ("SHA256:...", the one form
    // every host-key question and record uses).
    out.fingerprint = knownhosts::key_fingerprint(*blob, "sha256");
    out.randomart = knownhosts::fingerprint_randomart(out.key_type, false, 0, *blob, "sha256");
    return out;
}

Result<HostKey> read_server_host_key(ssh_session session) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK || key == nullptr)
        return SshError::connection_failed("the server sent no host key").to_error();
    auto described = describe_public_key(key);
    // Freed before the result is looked at, so success and failure both release the key.
    ssh_key_free(key);
    return described;
}

}  // namespace quorv::ssh::client
