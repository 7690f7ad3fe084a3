/*
 * Converts bytes to and from Base64 and hexadecimal, with lookup tables built at compile time.
 * Whole-text Base64 decoding checks everything before it writes, while the stream decoder writes
 * groups as they complete and carries an unfinished group over to the next piece. Both apply the
 * same canonical rules, so one byte sequence has exactly one accepted spelling, apart from the
 * white space the stream skips. The variants for secrets go through a sink over SecretBytes, so
 * the result is not also built in an ordinary string or vector.
 */
#include "crypto/encoding.hpp"

#include <openssl/crypto.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "text/ascii.hpp"

namespace quorv::crypto {

namespace {

// The position of a character is its 6-bit value, and the tables below are all derived from this
// order.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Real values end at 63, so this marker cannot be mistaken for one.
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_reverse() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kReverse = make_reverse();

// The four characters of a group each looked up with its bits already in place: an alphabet
// character's value shifted to its position, anything else kBadGroup, so that one test on the
// OR of the four finds a group that needs a closer look.
constexpr std::uint32_t kBadGroup = 0x01000000;
// Four 6-bit values fill bits 0 to 23 and kBadGroup is bit 24, so the marker survives the OR
// without touching data. For "TWFu" the values 19, 22, 5 and 46 combine to 0x4D616E, the bytes of
// "Man".
constexpr std::array<std::uint32_t, 256> make_shifted(int shift) {
    std::array<std::uint32_t, 256> table{};
    for (std::size_t c = 0; c < 256; ++c) {
        table[c] = kReverse[c] == kInvalid ? kBadGroup : std::uint32_t(kReverse[c]) << shift;
    }
    return table;
}
constexpr auto kShifted0 = make_shifted(18);
constexpr auto kShifted1 = make_shifted(12);
constexpr auto kShifted2 = make_shifted(6);
constexpr auto kShifted3 = make_shifted(0);

// The two characters of every 12-bit value, for writing a group of four in two steps.
constexpr std::array<char, 8192> make_pairs() {
    // Two characters for each of 4096 values, hence 8192; the pair for v starts at index 2 * v.
    std::array<char, 8192> table{};
    for (std::size_t v = 0; v < 4096; ++v) {
        table[2 * v] = kAlphabet[v >> 6];
        table[2 * v + 1] = kAlphabet[v & 63];
    }
    return table;
}
constexpr auto kPairs = make_pairs();

inline unsigned char u8(char c) {
    return static_cast<unsigned char>(c);
}

// Names a character for an error message: printable ones in quotes, while blanks, control bytes
// and non-ASCII bytes are shown as hex, such as "byte 0x0a" for a line feed, so that they cannot
// garble the message.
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
    // One or two bytes are left over. They are placed at the top of the 24-bit value, so the low
    // bits of the last symbol are zero, which the decoders insist on.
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
    // A reference, so the buffer must outlive the sink. The char overload below serves encoding
    // and the byte overload decoding.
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
    // Looks at the last two characters only. A third "=" falls before data_len and is refused by
    // the loop below, as in "A===", where data_len is 2 and the "=" at offset 1 is reported.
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
        // With padding present the length is at least 4, so data_len is at least 2 and this index
        // is valid. The loop above has also established that the character belongs to the
        // alphabet.
        std::uint8_t last = kReverse[static_cast<unsigned char>(text[data_len - 1])];
        // Two symbols carry 12 bits for one byte, leaving 4 unused; three carry 18 bits for two
        // bytes, leaving 2. "TQ==" passes because Q is 16, but "TR==" is refused because R is 17
        // and sets an unused bit, although both would decode to the same byte.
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
            // The shift also happens for "=", which keeps the real symbols at the same positions
            // as in a full group.
            v <<= 6;
            if (c != '=') {
                v |= kReverse[static_cast<unsigned char>(c)];
                ++symbols;
            }
        }
        // The checks above leave at least two symbols in a group, enough for the first byte; the
        // third and fourth symbols each add one more.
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
    base64_encode_append(bytes, out);
    return out;
}

// `bytes` must not point into `out`, because the resize may move the string's storage. The final
// size is set in one step, and the code below then fills the new part through a raw pointer,
// writing exactly base64_encoded_size characters.
void base64_encode_append(std::span<const std::uint8_t> bytes, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + base64_encoded_size(bytes.size()));
    char* dst = out.data() + start;
    const std::uint8_t* in = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // Six bytes at a time from one eight-byte load (the last two bytes are read, not used).
    for (; i + 8 <= n; i += 6) {
        // The loop bound is 8 rather than 6 because the load reads 8 bytes. With n = 8 it runs
        // once, and the last two bytes are left to the code after the loops.
        std::uint64_t x;
        std::memcpy(&x, in + i, 8);
        // The first input byte must be the most significant one for the shifts below; a
        // little-endian load puts it lowest.
        if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
        // The 48 bits in use are bits 16 to 63, taken as four 12-bit values from the top; each
        // selects two characters.
        std::memcpy(dst, &kPairs[2 * ((x >> 52) & 0xfff)], 2);
        std::memcpy(dst + 2, &kPairs[2 * ((x >> 40) & 0xfff)], 2);
        std::memcpy(dst + 4, &kPairs[2 * ((x >> 28) & 0xfff)], 2);
        std::memcpy(dst + 6, &kPairs[2 * ((x >> 16) & 0xfff)], 2);
        dst += 8;
    }
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(dst, &kPairs[2 * (v >> 12)], 2);
        std::memcpy(dst + 2, &kPairs[2 * (v & 0xfff)], 2);
        dst += 4;
    }
    const std::size_t rest = n - i;
    // Needed before the next line, which reads in[i]; with nothing left that would be one past the
    // end.
    if (rest == 0) return;
    // A single byte 0x4D becomes 0x4D0000, whose first two symbols are 19 and 16, giving "TQ==".
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (rest == 2 ? std::uint32_t(in[i + 1]) << 8 : 0);
    dst[0] = kAlphabet[(v >> 18) & 63];
    dst[1] = kAlphabet[(v >> 12) & 63];
    dst[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    dst[3] = '=';
}

SecretBytes base64_encode_secret(std::span<const std::uint8_t> bytes) {
    SecretBytes out;
    // The exact encoded length: 1 to 3 bytes need 4 characters, 4 bytes need 8.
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
    // Three bytes per four characters is the most that decoding yields; padding leaves one or two
    // of them unused.
    out.reserve(text.size() / 4 * 3);
    SecretSink sink{out};
    QUORV_CHECK(decode_into(text, sink));
    return out;
}

// Sets the sticky flag that makes later feed() and finish() calls refuse, since after an error the
// group state and offsets no longer match the text.
Error Base64StreamDecoder::fail(std::string message) {
    failed_ = true;
    return make_error(std::move(message));
}

// Alternates between a fast loop for whole groups and a slower path that takes one character at a
// time and keeps its state in the members. Feeding "TW" writes nothing and leaves have_ at 2;
// feeding "Fu" then completes the group and writes three bytes, exactly max_output(2). When an
// error is returned, groups decoded earlier in the same piece are already in `out` without being
// counted, so the caller must discard what the text has produced.
Result<std::size_t> Base64StreamDecoder::feed(std::string_view piece, std::uint8_t* out) {
    if (failed_) return make_error("The base64 text was already refused.");
    const char* p = piece.data();
    const std::size_t n = piece.size();
    std::uint8_t* dst = out;
    std::size_t i = 0;
    while (i < n) {
        // The fast loop may start only on a group boundary, and not after padding, where it would
        // decode further characters instead of refusing them.
        if (have_ == 0 && !ended_) {
            // Whole groups of four alphabet characters, the bulk of any text.
            while (i + 4 <= n) {
                const std::uint32_t v = kShifted0[u8(p[i])] | kShifted1[u8(p[i + 1])] |
                                        kShifted2[u8(p[i + 2])] | kShifted3[u8(p[i + 3])];
                // White space, "=" and invalid characters all end up here; the code below tells
                // them apart. After white space on a group boundary, the outer loop comes back to
                // the fast loop one character further on.
                if (v & kBadGroup) break;
                dst[0] = static_cast<std::uint8_t>(v >> 16);
                dst[1] = static_cast<std::uint8_t>(v >> 8);
                dst[2] = static_cast<std::uint8_t>(v);
                dst += 3;
                i += 4;
            }
            // The piece ended on a group boundary, so there is no p[i] to read.
            if (i == n) break;
        }
        // One character at a time until the group that stopped the loop above is whole.
        const char c = p[i];
        // Taken before `i` moves on, so messages give the position in the whole text, skipped
        // white space included.
        const std::uint64_t at = offset_ + i;
        ++i;
        if (text::ascii_space(c)) continue;
        if (ended_) {
            return fail("The base64 text goes on at offset " + std::to_string(at) + " after its padding.");
        }
        if (c == '=') {
            // One symbol holds 6 bits, less than a byte, so padding can stand only in the third or
            // fourth place. This also keeps pads_ at 2 or below.
            if (have_ < 2) {
                return fail("The base64 text has padding \"=\" at offset " + std::to_string(at) +
                            " before its end.");
            }
            if (pads_ == 0) first_pad_at_ = at;
            ++pads_;
            // The padded place must be zero, because all four values are combined below and an
            // earlier group has left its value here.
            values_[have_] = 0;
        } else {
            const std::uint8_t value = kReverse[u8(c)];
            if (value == kInvalid) {
                return fail("The base64 text has an invalid character " + describe(c) + " at offset " +
                            std::to_string(at) + ".");
            }
            // A symbol after "=" in the same group, as in "TQ=u". The fault lies with the padding,
            // so its remembered offset is reported rather than this character's.
            if (pads_ > 0) {
                return fail("The base64 text has padding \"=\" at offset " + std::to_string(first_pad_at_) +
                            " before its end.");
            }
            values_[have_] = value;
            last_value_at_ = at;
        }
        if (++have_ < 4) continue;
        // The last character before padding must not carry bits that no byte uses.
        if ((pads_ == 1 && (values_[2] & 0x03)) || (pads_ == 2 && (values_[1] & 0x0f))) {
            return fail("The base64 text is not canonical: the character at offset " +
                        std::to_string(last_value_at_) + " has non-zero trailing bits.");
        }
        const std::uint32_t v = (std::uint32_t(values_[0]) << 18) | (std::uint32_t(values_[1]) << 12) |
                                (std::uint32_t(values_[2]) << 6) | values_[3];
        *dst++ = static_cast<std::uint8_t>(v >> 16);
        if (pads_ < 2) *dst++ = static_cast<std::uint8_t>(v >> 8);
        if (pads_ < 1) *dst++ = static_cast<std::uint8_t>(v);
        // Set before pads_ is cleared. From here on, anything but white space is an error, also in
        // later pieces.
        ended_ = pads_ > 0;
        have_ = 0;
        pads_ = 0;
    }
    // Advanced only once the whole piece has been taken, since the offsets above are computed as
    // offset_ + i.
    offset_ += n;
    return static_cast<std::size_t>(dst - out);
}

// Must be called after the last piece: feed() cannot know that no more will come, so a text cut
// off as "TWF" goes unnoticed without it. A text with no characters, or only white space, is
// accepted.
Status Base64StreamDecoder::finish() const {
    if (failed_) return make_error("The base64 text was already refused.");
    if (have_ == 0) return {};
    return make_error("The base64 text ends inside a group of four characters, after " +
                      std::to_string(have_) + " of them.");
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

// Reads two digits per byte, so "a7" gives (10 << 4) | 7 = 0xa7. An empty text gives an empty
// vector.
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
            // When both digits of a pair are invalid, the first one is reported.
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
    // Empty spans may have null data pointers, so they are settled without calling CRYPTO_memcmp.
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quorv::crypto
