/*
 * Produces host-key fingerprints as SHA-256 text without the "SHA256:" label, from raw or Base64
 * blobs; both routes end in the same prefix removal.
 */
#include "ssh/hostkeys/fingerprint.hpp"

#include "ssh/knownhosts/digest.hpp"
#include "ssh/knownhosts/fingerprint.hpp"

namespace quorv::ssh::hostkeys {

namespace {
constexpr std::string_view kSha256Prefix = "SHA256:";
}

std::string host_key_fingerprint(std::span<const std::uint8_t> key_blob) {
    return fingerprint_text(knownhosts::key_fingerprint(key_blob, "sha256"));
}

Result<std::string> host_key_fingerprint_of_base64(std::string_view key_blob_base64) {
    auto blob = knownhosts::base64_decode(key_blob_base64);
    // Bad Base64 is reported as an error instead of being fingerprinted.
    if (!blob) return make_error(Errc::invalid_argument, "The host key is not valid Base64.");
    return host_key_fingerprint(*blob);
}

std::string fingerprint_text(std::string_view standard_form) {
    // "SHA256:abc" becomes "abc"; text without that exact prefix comes back unchanged.
    if (standard_form.starts_with(kSha256Prefix))
        return std::string(standard_form.substr(kSha256Prefix.size()));
    return std::string(standard_form);
}

}  // namespace quorv::ssh::hostkeys
