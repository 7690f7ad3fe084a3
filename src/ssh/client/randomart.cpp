/*
 * Draws a key's digest as a framed text picture. title_of settles the key's name and size first,
 * reading RSA and DSA sizes from the blob through mpint_bits; without a title there is no picture.
 * The digest then steers a walk over a 17 by 9 field that counts visits, and the counts become
 * symbols row by row between two border lines. The result ends without a newline.
 */
#include "ssh/client/randomart.hpp"

#include <algorithm>
#include <array>

namespace quorv::ssh::client {
namespace {

constexpr int kWidth = 17;
constexpr int kHeight = 9;
// Indexed by a cell's visit count, 0 being the blank. The last two, 15 and 16, are kept for the
// start "S" and the end "E".
constexpr std::string_view kSymbols = " .o+=*BOX@%&#/^SE";

// The bit length of the second mpint after the type name (RSA: e then n; DSA: p first).
std::optional<unsigned> mpint_bits(std::string_view blob, int index) {
    // Takes one length-prefixed string off the front of `in`: a four-byte big-endian length, then
    // that many bytes. The length is checked against what is left before it is used.
    auto read_string = [&](std::string_view& in) -> std::optional<std::string_view> {
        if (in.size() < 4) return std::nullopt;
        std::size_t n = 0;
        for (int i = 0; i < 4; ++i)
            n = (n << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
        in.remove_prefix(4);
        if (n > in.size()) return std::nullopt;
        auto s = in.substr(0, n);
        in.remove_prefix(n);
        return s;
    };
    std::string_view in = blob;
    if (!read_string(in)) return std::nullopt;  // the type name
    std::optional<std::string_view> value;
    // Index 0 reads one value, index 1 reads two and keeps the second.
    for (int i = 0; i <= index; ++i) {
        value = read_string(in);
        if (!value) return std::nullopt;
    }
    std::string_view v = *value;
    while (!v.empty() && v.front() == '\0') v.remove_prefix(1);
    if (v.empty()) return 0u;
    // Whole bytes below the top one count 8 bits each, then the loop adds the top byte's used
    // bits. A 2048-bit modulus comes as 257 bytes with a leading zero; 256 remain, giving 255 * 8
    // + 8 = 2048.
    unsigned bits = static_cast<unsigned>(v.size() - 1) * 8;
    for (auto top = static_cast<unsigned char>(v.front()); top != 0; top >>= 1) ++bits;
    return bits;
}

struct Title {
    std::string name;
    unsigned bits;
};

std::optional<Title> title_of(std::string_view type, std::string_view blob) {
    if (type == "ssh-ed25519") return Title{"ED25519", 256};
    if (type == "sk-ssh-ed25519@openssh.com") return Title{"ED25519-SK", 256};
    if (type == "ecdsa-sha2-nistp256") return Title{"ECDSA", 256};
    if (type == "ecdsa-sha2-nistp384") return Title{"ECDSA", 384};
    if (type == "ecdsa-sha2-nistp521") return Title{"ECDSA", 521};
    if (type == "sk-ecdsa-sha2-nistp256@openssh.com") return Title{"ECDSA-SK", 256};
    if (type == "ssh-rsa") {
        // A blob that cannot be read falls through to the final return, so no size is made up.
        if (auto bits = mpint_bits(blob, 1)) return Title{"RSA", *bits};
    }
    if (type == "ssh-dss") {
        if (auto bits = mpint_bits(blob, 0)) return Title{"DSA", *bits};
    }
    return std::nullopt;
}

std::string border(std::string label) {
    // OpenSSH's title buffer holds 16 characters.
    if (label.size() > 16) label.resize(16);
    std::string line = "+";
    // Rounded down, so an odd dash goes to the right: "[SHA256]" has 8 characters and gets 4
    // dashes before it and 5 after.
    std::size_t left = (kWidth - label.size()) / 2;
    line.append(left, '-');
    line += label;
    line.append(kWidth - left - label.size(), '-');
    return line + "+";
}

}  // namespace

std::optional<std::string> fingerprint_randomart(std::string_view key_type, std::string_view key_blob,
                                                 std::string_view digest) {
    auto title = title_of(key_type, key_blob);
    if (!title) return std::nullopt;
    std::array<std::array<unsigned char, kHeight>, kWidth> field{};
    const unsigned top = static_cast<unsigned>(kSymbols.size()) - 1;
    int x = kWidth / 2;
    int y = kHeight / 2;
    for (char c : digest) {
        unsigned input = static_cast<unsigned char>(c);
        // Each byte gives four diagonal moves, lowest bit pair first: the pair's low bit picks
        // right or left, its high bit down or up. A 32-byte digest makes 128 moves. At a wall the
        // clamp holds one coordinate while the other may still move.
        for (int step = 0; step < 4; ++step) {
            x += (input & 1U) ? 1 : -1;
            y += (input & 2U) ? 1 : -1;
            x = std::clamp(x, 0, kWidth - 1);
            y = std::clamp(y, 0, kHeight - 1);
            auto& cell = field[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
            // Counting stops at 14, the "^", so that visits alone never produce "S" or "E".
            if (cell < top - 2) ++cell;
            input >>= 2;
        }
    }
    field[kWidth / 2][kHeight / 2] = static_cast<unsigned char>(top - 1);
    // Written after the start mark, so a walk that ends where it began shows "E".
    field[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = static_cast<unsigned char>(top);

    std::string label = "[" + title->name + " " + std::to_string(title->bits) + "]";
    if (label.size() > 17) label = "[" + title->name + "]";
    std::string art = border(label) + "\n";
    for (int row = 0; row < kHeight; ++row) {
        art += '|';
        for (int col = 0; col < kWidth; ++col)
            art += kSymbols[std::min<unsigned>(
                field[static_cast<std::size_t>(col)][static_cast<std::size_t>(row)], top)];
        art += "|\n";
    }
    return art + border("[SHA256]");
}

}  // namespace quorv::ssh::client
