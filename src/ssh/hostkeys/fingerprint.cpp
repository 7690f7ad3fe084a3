#include "ssh/hostkeys/fingerprint.hpp"

#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"

namespace quorv::ssh::hostkeys {

namespace {
constexpr std::string_view kSha256Prefix = "SHA256:";
}

std::string host_key_fingerprint(std::span<const std::uint8_t> key_blob) {
    const auto digest = crypto::sha256(key_blob);
    std::string text = crypto::base64_encode(digest);
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

Result<std::string> host_key_fingerprint_of_base64(std::string_view key_blob_base64) {
    auto blob = crypto::base64_decode(key_blob_base64);
    if (!blob) return make_error(Errc::invalid_argument, "The host key is not valid Base64.");
    return host_key_fingerprint(*blob);
}

std::string fingerprint_text(std::string_view standard_form) {
    if (standard_form.starts_with(kSha256Prefix))
        return std::string(standard_form.substr(kSha256Prefix.size()));
    return std::string(standard_form);
}

}  // namespace quorv::ssh::hostkeys
