/*
 * Renders the digest of a public key as text or as a picture. Both forms choose the hash from its
 * name, try to parse the blob and digest the same bytes, so they describe the same key alike. The
 * picture comes from a walk over a small grid steered by the digest's bits, framed by a title line
 * on top and the hash name below.
 */
#include "ssh/knownhosts/fingerprint.hpp"

#include <algorithm>
#include <array>

#include "ssh/knownhosts/digest.hpp"
#include "ssh/knownhosts/public_key.hpp"
#include "text/ascii.hpp"

namespace quorv::ssh::knownhosts {
namespace {

constexpr int kWidth = 17;
constexpr int kHeight = 9;
// Indexed by cell value: 0 to 14 are visit counts, from blank to '^', and the last two mark the
// start and the end of the walk. The constants below must stay in step with it.
constexpr std::string_view kSymbols = " .o+=*BOX@%&#/^SE";
constexpr std::uint8_t kStart = 15;
constexpr std::uint8_t kEnd = 16;
constexpr std::uint8_t kCeiling = 14;

std::string_view kind_label(KeyKind kind) {
    switch (kind.family) {
        case KeyKind::Family::Rsa:
            return "RSA";
        case KeyKind::Family::Ecdsa:
            return "ECDSA";
        case KeyKind::Family::Ed25519:
            return "ED25519";
        case KeyKind::Family::SkEcdsa:
            return "ECDSA-SK";
        case KeyKind::Family::SkEd25519:
            return "ED25519-SK";
        case KeyKind::Family::MlDsa44Ed25519:
            return "MLDSA44-ED25519";
    }
    // Reached only for a value outside the enumerators; the label is then empty.
    return "";
}

std::string label_of(bool is_certificate, KeyKind kind) {
    std::string label(kind_label(kind));
    if (is_certificate) label += "-CERT";
    return label;
}

}  // namespace

bool fingerprint_uses_sha256(std::string_view hash_name) {
    // The length test comes first, so the three indexes below stay in range.
    if (hash_name.size() != 3) return true;
    return !(text::ascii_lower(hash_name[0]) == 'm' && text::ascii_lower(hash_name[1]) == 'd' &&
             hash_name[2] == '5');
}

Bytes fingerprint_digest(bool use_sha256, ByteView data) {
    if (use_sha256) {
        const auto d = sha256(data);
        return {d.begin(), d.end()};
    }
    const auto d = md5(data);
    return {d.begin(), d.end()};
}

namespace {

// The digest of the canonical plain blob when the blob parses, else of the blob as given.
Bytes digest_of_key(const KeyParseResult& parsed, ByteView blob, bool use_sha256) {
    return parsed ? fingerprint_digest(use_sha256, parsed->plain_blob) : fingerprint_digest(use_sha256, blob);
}

std::string fingerprint_text(const Bytes& digest, bool use_sha256) {
    if (use_sha256) {
        // A 32-byte digest encodes to 44 characters with one '=', which leaves 43.
        std::string text = base64_encode(digest);
        while (!text.empty() && text.back() == '=') text.pop_back();
        return "SHA256:" + text;
    }
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string text = "MD5:";
    for (std::size_t i = 0; i < digest.size(); ++i) {
        if (i > 0) text += ':';
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

}  // namespace

std::string key_fingerprint(ByteView blob, std::string_view hash_name) {
    const bool use_sha256 = fingerprint_uses_sha256(hash_name);
    const auto parsed = parse_public_key(blob, true);
    return fingerprint_text(digest_of_key(parsed, blob, use_sha256), use_sha256);
}

std::string randomart_frame_line(std::string_view label) {
    const std::size_t length = std::min<std::size_t>(label.size(), kWidth);
    // An odd remainder puts the extra dash on the right: "[SHA256]" has 8 characters, so 4 dashes
    // go before it and 5 after.
    const std::size_t left = (kWidth - length) / 2;
    std::string line = "+";
    line.append(left, '-');
    line += label;
    line.append(kWidth - length - left, '-');
    line += '+';
    return line;
}

std::string fingerprint_randomart(std::string_view type_name, bool bits_given, std::uint32_t bits,
                                  ByteView blob, std::string_view hash_name) {
    const bool use_sha256 = fingerprint_uses_sha256(hash_name);
    const auto parsed = parse_public_key(blob, true);
    const Bytes digest = digest_of_key(parsed, blob, use_sha256);

    std::string label;
    std::uint32_t size = bits_given ? bits : 0;
    if (parsed) {
        label = label_of(parsed->is_certificate, parsed->kind);
        if (!bits_given) size = parsed->bits;
    } else {
        // Without a parsed key the label comes from the given type name, which is shown as it
        // stands when it is not a known type.
        const KeyTypeName type = parse_key_type_name(type_name);
        label = type.type_class == KeyTypeClass::Unknown
                    ? std::string(type_name)
                    : label_of(type.type_class == KeyTypeClass::Certificate, type.kind);
    }
    std::string title = "[" + label + " " + std::to_string(size) + "]";
    // "[ED25519-CERT 256]" has 18 characters and shrinks to "[ED25519-CERT]". The next line then
    // cuts what is still too long: "[ED25519-SK-CERT]" has 17 and loses its closing bracket.
    if (title.size() >= 18) title = "[" + label + "]";
    if (title.size() > 16) title.resize(16);

    std::array<std::array<std::uint8_t, kWidth>, kHeight> field{};
    int x = kWidth / 2;
    int y = kHeight / 2;
    for (const std::uint8_t byte : digest) {
        unsigned input = byte;
        // Each byte gives four diagonal moves, lowest bit pair first: bit 0 picks right or left,
        // bit 1 down or up. From the centre (8, 4), byte 0x06 goes to (7, 5), (8, 4), (7, 3) and
        // (6, 2). At an edge the clamp holds that coordinate while the other still moves.
        for (int pair = 0; pair < 4; ++pair) {
            x = std::clamp(x + ((input & 1U) != 0 ? 1 : -1), 0, kWidth - 1);
            y = std::clamp(y + ((input & 2U) != 0 ? 1 : -1), 0, kHeight - 1);
            auto& cell = field[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            // Stopping at 14 keeps a much visited cell from turning into a start or end mark.
            if (cell < kCeiling) ++cell;
            input >>= 2;
        }
    }
    // Marked after the walk so that counting cannot alter them. The end is written last and wins
    // when the walk finishes where it began.
    field[kHeight / 2][kWidth / 2] = kStart;
    field[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = kEnd;

    std::string art = randomart_frame_line(title) + "\n";
    for (const auto& row : field) {
        art += '|';
        for (const std::uint8_t cell : row) art += kSymbols[cell];
        art += "|\n";
    }
    art += randomart_frame_line(use_sha256 ? "[SHA256]" : "[MD5]");
    return art;
}

}  // namespace quorv::ssh::knownhosts
