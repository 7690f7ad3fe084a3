// Fingerprint and randomart rules that ssh-keygen cannot show: the hash choice, pictures of
// blobs that do not parse, over-long titles, and the frame line.
#include <gtest/gtest.h>

#include "blobs.hpp"
#include "ssh/knownhosts/digest.hpp"
#include "ssh/knownhosts/fingerprint.hpp"

namespace quorv::ssh::knownhosts {
namespace {

// Only md5, in whatever letter case, selects MD5. Near misses, an empty name and even sha512
// select SHA-256.
TEST(Fingerprint, HashChoice) {
    for (const char* md5 : {"md5", "MD5", "Md5"}) EXPECT_FALSE(fingerprint_uses_sha256(md5)) << md5;
    for (const char* sha : {"sha256", "sha512", "", "md55", "md"})
        EXPECT_TRUE(fingerprint_uses_sha256(sha)) << sha;
    // "SHA256:" is 7 characters and 32 hash bytes take 43 base64 characters without padding.
    // "MD5:" is 4, and 16 bytes take 32 hex digits plus 15 colons.
    EXPECT_EQ(key_fingerprint(blobs::ed25519(1), "sha256").size(), 7u + 43u);
    EXPECT_EQ(key_fingerprint(blobs::ed25519(1), "md5").size(), 4u + 47u);
    EXPECT_EQ(key_fingerprint(blobs::rsa(256, 0xC5, "rsa-sha2-512"), ""),
              key_fingerprint(blobs::rsa(256), ""));
}

TEST(Fingerprint, FrameLinesAndTitles) {
    // The frame is 17 characters wide inside the plus signs, and an odd dash goes to the right:
    // [SHA256] takes 8, so the other 9 split into 4 and 5.
    EXPECT_EQ(randomart_frame_line("[SHA256]"), "+----[SHA256]-----+");
    EXPECT_EQ(randomart_frame_line("[ED25519 256]"), "+--[ED25519 256]--+");
    Bytes hybrid;
    put_ssh_string(hybrid, "ssh-mldsa44-ed25519");
    put_ssh_string(hybrid, Bytes(1344, 3));
    const auto art = fingerprint_randomart("ssh-mldsa44-ed25519", false, 0, hybrid, "");
    // This title is longer than 17 characters, so it is cut there and loses its closing bracket.
    EXPECT_EQ(art.substr(0, art.find('\n')), "+[MLDSA44-ED25519-+");
    const auto broken = fingerprint_randomart("ssh-ed25519", false, 0, Bytes{1, 2, 3}, "");
    EXPECT_EQ(broken.substr(0, broken.find('\n')), "+---[ED25519 0]---+");
    const auto unknown = fingerprint_randomart("x-key", true, 77, Bytes{1, 2, 3}, "md5");
    EXPECT_EQ(unknown.substr(0, unknown.find('\n')), "+---[x-key 77]----+");
    EXPECT_TRUE(unknown.ends_with("+------[MD5]------+"));
    EXPECT_EQ(std::count(art.begin(), art.end(), '\n'), 10);
}

}  // namespace
}  // namespace quorv::ssh::knownhosts

namespace quorv::ssh::knownhosts {
namespace {

TEST(Base64, OnlyCanonicalTextDecodes) {
    // These lengths leave remainders 0, 1 and 2 when divided by 3, so each padding form is
    // round-tripped.
    for (std::size_t n : {0u, 1u, 2u, 3u, 19u, 20u, 32u}) {
        Bytes bytes(n);
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 250);
        const std::string text = base64_encode(bytes);
        EXPECT_EQ(base64_decode(text), bytes) << text;
        Bytes out(n);
        EXPECT_TRUE(base64_decode_exact(text, out)) << text;
        EXPECT_EQ(out, bytes);
    }
    Bytes two(2);
    // Each byte string has one accepted spelling. R is 17, binary 010001, so AR== sets a bit
    // beyond its single byte and is refused, while AQ== is the byte 1.
    for (const char* bad : {"AQ=", "AQ", "AR==", "A===", "AQ==AQ==", "AQ=\n", "A Q==", "AQ=A"}) {
        EXPECT_FALSE(base64_decode(bad)) << bad;
        Bytes one(1);
        EXPECT_FALSE(base64_decode_exact(bad, one)) << bad;
    }
    EXPECT_FALSE(base64_decode_exact("AQ==", two)) << "a length other than asked";
    // Blanks, CR and LF are dropped first, which leaves AQ==.
    EXPECT_EQ(base64_decode_blanks(" A\tQ=\r\n="), Bytes{1});
}

}  // namespace
}  // namespace quorv::ssh::knownhosts
