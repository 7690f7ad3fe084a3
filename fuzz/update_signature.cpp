// libFuzzer target: the updater's readers of a release's signature file and of a public-key file,
// and the check of a signature, over arbitrary bytes. The first byte picks the file (even: a
// signature, odd: a public key); the rest is the file's text, which the feed carries as base64
// (the bytes are read both as that text's content and as the base64 text itself). A signature is
// checked against a fixed key over fixed data, as the seeds were signed: one that passes no longer
// passes with a bit of its trusted comment's signature changed, and the version it names is one
// field of the trusted comment.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/encoding.hpp"
#include "update/minisign.hpp"

using namespace quorv;

namespace {

// The key and the data the seeds were signed with (the key's seed is the bytes 0 to 31).
update::PublicKey fixed_key() {
    update::PublicKey key;
    key.key_id = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    const std::array<std::uint8_t, 32> raw = {
        0x03, 0xa1, 0x07, 0xbf, 0xf3, 0xce, 0x10, 0xbe, 0x1d, 0x70, 0xdd, 0x18, 0xe7, 0x4b, 0xc0, 0x99,
        0x67, 0xe4, 0xd6, 0x30, 0x9b, 0xa5, 0x0d, 0x5f, 0x1d, 0xdc, 0x86, 0x64, 0x12, 0x55, 0x31, 0xb8};
    key.key = raw;
    return key;
}
constexpr std::string_view kData = "quorv release";

void check_signature(std::string_view text) {
    auto signature = update::read_signature(text);
    if (!signature.ok()) {
        if (signature.message().empty()) __builtin_trap();
        return;
    }
    if (signature->trusted_comment.find('\n') != std::string::npos) __builtin_trap();
    if (const auto version = update::signed_version(*signature)) {
        if (version->empty() || version->find_first_of("\t ") != std::string::npos ||
            signature->trusted_comment.find("version:" + *version) == std::string::npos)
            __builtin_trap();
    }
    const auto data = std::span(reinterpret_cast<const std::uint8_t*>(kData.data()), kData.size());
    const update::PublicKey key = fixed_key();
    if (update::verify_signature(key, *signature, data).ok()) {
        signature->global_signature[0] ^= 1;
        if (update::verify_signature(key, *signature, data).ok()) __builtin_trap();
    }
}

void check_public_key(std::string_view text) {
    auto key = update::read_public_key(text);
    if (!key.ok() && key.message().empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    const std::string carried = crypto::base64_encode(file);
    const std::string_view raw(reinterpret_cast<const char*>(file.data()), file.size());
    for (const std::string_view text : {std::string_view(carried), raw}) {
        if (data[0] % 2 == 0)
            check_signature(text);
        else
            check_public_key(text);
    }
    return 0;
}
