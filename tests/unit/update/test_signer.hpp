// A release signing key made for one test: writes minisign public-key and signature files
// (as base64 text, the form the manifest and the feed carry them in).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace quorv::update_test {

class TestSigner {
  public:
    TestSigner();
    // Base64 text of the public-key file.
    std::string public_key() const;
    // Base64 text of a signature file over `data` with this trusted comment.
    std::string sign(std::span<const std::uint8_t> data, std::string_view trusted_comment,
                     bool prehashed = true) const;

  private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
    std::array<std::uint8_t, 8> key_id_{};
};

std::span<const std::uint8_t> bytes_of(std::string_view text);

}  // namespace quorv::update_test
