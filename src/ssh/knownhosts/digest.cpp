/*
 * Computes digests through OpenSSL and HMAC-SHA1 by hand on top of them, and holds a base64 codec
 * that accepts just one spelling for each byte sequence. Both decoders share one lookup table,
 * built at compile time from the alphabet the encoder uses, so the directions cannot drift apart.
 * The HMAC reuses one digest context for its two passes, whose order is fixed because the outer
 * pass consumes the inner digest.
 */
#include "ssh/knownhosts/digest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace quorv::ssh::knownhosts {
namespace {

// N must equal the output size of `md`, because OpenSSL writes that many bytes into `out` without
// knowing the array's size.
template <std::size_t N>
std::array<std::uint8_t, N> digest_with(const EVP_MD* md, ByteView data) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr);
    return out;
}

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps 'A' to 0 and '/' to 63. Every other byte, '=' included, maps to -1, so padding has to be
// handled before a lookup. Indexes go through unsigned char because a plain char may be negative.
constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kDecode = make_decode_table();

}  // namespace

Sha1Digest sha1(ByteView data) {
    return digest_with<20>(EVP_sha1(), data);
}

Sha256Digest sha256(ByteView data) {
    return digest_with<32>(EVP_sha256(), data);
}

Md5Digest md5(ByteView data) {
    return digest_with<16>(EVP_md5(), data);
}

namespace {

// SHA-1 fetched from the provider once: hashed known_hosts lines cost one HMAC each, and the
// implicit fetch of the one-shot functions would dominate.
const EVP_MD* fetched_sha1() {
    // The language runs this initialisation once even with several threads. The handle is kept for
    // the life of the process and so is not freed.
    static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return md != nullptr ? md : EVP_sha1();
}

struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
    DigestContext() = default;
    // A copy would free the same context twice.
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;
};

}  // namespace

Sha1Digest hmac_sha1(ByteView key, ByteView data) {
    constexpr std::size_t kBlock = 64;
    std::array<std::uint8_t, kBlock> pad{};
    // A key longer than a block is replaced by its 20-byte digest; one of exactly 64 bytes is used
    // as it is. Shorter content is filled up by the zeros already in `pad`.
    if (key.size() > kBlock) {
        const auto hashed = sha1(key);
        std::copy(hashed.begin(), hashed.end(), pad.begin());
    } else {
        std::copy(key.begin(), key.end(), pad.begin());
    }
    const EVP_MD* md = fetched_sha1();
    DigestContext c;
    Sha1Digest inner{};
    Sha1Digest out{};
    for (auto& b : pad) b ^= 0x36;
    EVP_DigestInit_ex2(c.ctx, md, nullptr);
    EVP_DigestUpdate(c.ctx, pad.data(), pad.size());
    EVP_DigestUpdate(c.ctx, data.data(), data.size());
    EVP_DigestFinal_ex(c.ctx, inner.data(), nullptr);
    // Removes the inner mask and applies the outer one in a single step: key byte 0x01 became 0x37
    // above and now becomes 0x5D, which is 0x01 ^ 0x5C.
    for (auto& b : pad) b ^= 0x36 ^ 0x5C;
    EVP_DigestInit_ex2(c.ctx, md, nullptr);
    EVP_DigestUpdate(c.ctx, pad.data(), pad.size());
    EVP_DigestUpdate(c.ctx, inner.data(), inner.size());
    EVP_DigestFinal_ex(c.ctx, out.data(), nullptr);
    return out;
}

std::string base64_encode(ByteView bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (const std::size_t left = bytes.size() - i; left > 0) {
        // The one or two bytes left over sit at the top of the 24 bits with zeros below. The
        // single byte 0x41 gives "QQ==", and 0x41 0x42 gives "QUI=".
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (left == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Bytes> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        // Padding is recognised only at the end of the last group. An '=' anywhere else reaches
        // the table and fails there, as in "A===".
        if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t v = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            if (j >= 4 - static_cast<std::size_t>(pad)) {
                v <<= 6;
                continue;
            }
            const std::int8_t d = kDecode[static_cast<unsigned char>(text[i + j])];
            if (d < 0) return std::nullopt;
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad == 2) {
            // The bits beyond the last byte must be zero: "QQ==" gives 0x410000 and passes, while
            // "QR==" gives 0x411000 and is refused, though both hold the byte 0x41.
            if ((v & 0xFFFF) != 0) return std::nullopt;
            break;
        }
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad == 1) {
            if ((v & 0xFF) != 0) return std::nullopt;
            break;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

bool base64_decode_exact(std::string_view text, std::span<std::uint8_t> out) {
    const std::size_t n = out.size();
    // Fixes the number of groups, so the loop neither runs past `out` nor leaves part of it
    // unfilled. For 20 bytes the text must have 28 characters.
    if (text.size() != (n + 2) / 3 * 4) return false;
    std::size_t o = 0;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t v = 0;
        const std::size_t take = std::min<std::size_t>(3, n - o);  // bytes this group holds
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // A group of `take` bytes needs take + 1 characters, and the rest must be '='. With 20
            // bytes the last group holds 2, so only its fourth character is padding.
            if (j > take) {
                if (c != '=') return false;
                v <<= 6;
                continue;
            }
            const std::int8_t d = kDecode[static_cast<unsigned char>(c)];
            if (d < 0) return false;
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(v)};
        for (std::size_t b = take; b < 3; ++b)
            if (bytes[b] != 0) return false;  // stray bits in the last character
        for (std::size_t b = 0; b < take; ++b) out[o++] = bytes[b];
    }
    return true;
}

std::optional<Bytes> base64_decode_blanks(std::string_view text) {
    bool clean = true;
    for (char c : text)
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) clean = false;
    // Text without blanks is decoded in place, with no copy. Otherwise the multiple-of-four rule
    // applies to the stripped text, so "QU I=\n" decodes like "QUI=".
    if (clean) return base64_decode(text);
    std::string stripped;
    stripped.reserve(text.size());
    for (char c : text)
        if (c != ' ' && !(c >= 0x09 && c <= 0x0D)) stripped += c;
    return base64_decode(stripped);
}

}  // namespace quorv::ssh::knownhosts
