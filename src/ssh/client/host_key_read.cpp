#include "ssh/client/host_key_read.hpp"

#include "ssh/base/error.hpp"
#include "ssh/client/randomart.hpp"

namespace quorv::ssh::client {

std::string base64_unpadded(const unsigned char* data, std::size_t size) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < size; i += 3) {
        unsigned v = (unsigned{data[i]} << 16) | (unsigned{data[i + 1]} << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == size) {
        unsigned v = unsigned{data[i]} << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (i + 2 == size) {
        unsigned v = (unsigned{data[i]} << 16) | (unsigned{data[i + 1]} << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

namespace {

std::string base64_decode(std::string_view in) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : in) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (v < 0) break;  // padding ends the data
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

}  // namespace

Result<HostKey> describe_public_key(ssh_key key) {
    HostKey out;
    const char* type = ssh_key_type_to_char(ssh_key_type(key));
    out.key_type = type ? type : "unknown";
    unsigned char* hash = nullptr;
    std::size_t hash_len = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_len) != SSH_OK)
        return SshError::connection_failed("cannot compute the host key's fingerprint").to_error();
    out.fingerprint = base64_unpadded(hash, hash_len);
    std::string digest(reinterpret_cast<const char*>(hash), hash_len);
    ssh_clean_pubkey_hash(&hash);
    char* blob = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &blob) == SSH_OK && blob != nullptr) {
        out.public_key_base64 = blob;
        ssh_string_free_char(blob);
    }
    out.randomart = fingerprint_randomart(out.key_type, base64_decode(out.public_key_base64), digest);
    return out;
}

Result<HostKey> read_server_host_key(ssh_session session) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK || key == nullptr)
        return SshError::connection_failed("the server sent no host key").to_error();
    auto described = describe_public_key(key);
    ssh_key_free(key);
    return described;
}

}  // namespace quorv::ssh::client
