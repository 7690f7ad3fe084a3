#include "crypto/encoding.hpp"

#include <openssl/crypto.h>

#include <array>
#include <cstdio>

namespace quorv::crypto {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_reverse() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kReverse = make_reverse();

std::string describe(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7f) return std::string("'") + c + "'";
    char buf[16];
    std::snprintf(buf, sizeof buf, "byte 0x%02x", u);
    return buf;
}

// Encodes into any byte sink with push_back of char-sized values.
template <class Sink>
void encode_into(std::span<const std::uint8_t> in, Sink& out) {
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    std::size_t rest = in.size() - i;
    if (rest == 1) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back('=');
        out.push_back('=');
    } else if (rest == 2) {
        std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
}

// Adapts SecretBytes to push_back without reallocating (capacity is reserved up front).
struct SecretSink {
    SecretBytes& bytes;
    void push_back(char c) {
        auto b = static_cast<std::uint8_t>(c);
        bytes.append(std::span(&b, 1));
    }
    void push_back(std::uint8_t b) { bytes.append(std::span(&b, 1)); }
};

// Checks the whole text first, then decodes into `out`; nothing is written on failure.
template <class Sink>
Status decode_into(std::string_view text, Sink& out) {
    if (text.size() % 4 != 0) {
        return make_error("The base64 text has " + std::to_string(text.size()) +
                          " characters, which is not a multiple of 4.");
    }
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::size_t data_len = text.size() - pad;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=') {
            if (i < data_len) {
                return make_error("The base64 text has padding \"=\" at offset " + std::to_string(i) +
                                  " before its end.");
            }
            continue;
        }
        if (kReverse[static_cast<unsigned char>(c)] == kInvalid) {
            return make_error("The base64 text has an invalid character " + describe(c) + " at offset " +
                              std::to_string(i) + ".");
        }
    }
    // The last symbol before the padding must not carry bits that no byte uses.
    if (pad > 0) {
        std::uint8_t last = kReverse[static_cast<unsigned char>(text[data_len - 1])];
        std::uint8_t unused = pad == 2 ? 0x0f : 0x03;
        if (last & unused) {
            return make_error("The base64 text is not canonical: the character at offset " +
                              std::to_string(data_len - 1) + " has non-zero trailing bits.");
        }
    }
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t v = 0;
        int symbols = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            v <<= 6;
            if (c != '=') {
                v |= kReverse[static_cast<unsigned char>(c)];
                ++symbols;
            }
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (symbols >= 3) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (symbols == 4) out.push_back(static_cast<std::uint8_t>(v));
    }
    return {};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    encode_into(bytes, out);
    return out;
}

SecretBytes base64_encode_secret(std::span<const std::uint8_t> bytes) {
    SecretBytes out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    SecretSink sink{out};
    encode_into(bytes, sink);
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    QUORV_CHECK(decode_into(text, out));
    return out;
}

Result<SecretBytes> base64_decode_secret(std::string_view text) {
    SecretBytes out;
    out.reserve(text.size() / 4 * 3);
    SecretSink sink{out};
    QUORV_CHECK(decode_into(text, sink));
    return out;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0f]);
    }
    return out;
}

Result<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) {
        return make_error("The hexadecimal text has an odd number of digits (" + std::to_string(text.size()) +
                          ").");
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_value(text[i]);
        int lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) {
            std::size_t at = hi < 0 ? i : i + 1;
            return make_error("The hexadecimal text has an invalid character " + describe(text[at]) +
                              " at offset " + std::to_string(at) + ".");
        }
        out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
    }
    return out;
}

bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quorv::crypto
