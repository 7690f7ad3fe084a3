// Revocation lists built byte by byte: header and section errors with their exact messages,
// serial bitmaps, the any-CA record, signature sections, extensions, and text lists.
#include <gtest/gtest.h>

#include "blobs.hpp"
#include "ssh/knownhosts/digest.hpp"
#include "ssh/knownhosts/krl.hpp"

namespace quorv::ssh::knownhosts {
namespace {

Bytes header(std::uint32_t version = 1) {
    Bytes out{0x53, 0x53, 0x48, 0x4B, 0x52, 0x4C, 0x0A, 0x00};
    put_u32(out, version);
    put_u64(out, 7);           // krl version
    put_u64(out, 1700000000);  // generated
    put_u64(out, 0);           // flags
    put_ssh_string(out, Bytes{});
    put_ssh_string(out, "comment");
    return out;
}

void section(Bytes& krl, std::uint8_t type, const Bytes& body) {
    krl.push_back(type);
    put_ssh_string(krl, body);
}

Bytes cert_section(const Bytes& ca, std::initializer_list<std::pair<std::uint8_t, Bytes>> subsections) {
    Bytes body;
    put_ssh_string(body, ca);
    put_ssh_string(body, Bytes{});
    for (const auto& [type, sub] : subsections) section(body, type, sub);
    return body;
}

Bytes u64s(std::initializer_list<std::uint64_t> values) {
    Bytes out;
    for (auto v : values) put_u64(out, v);
    return out;
}

std::string verdict(const Bytes& krl, const Bytes& key, std::string_view type) {
    auto r = check_revoked_keys(krl, type, key);
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    return std::get<bool>(r) ? "revoked" : "ok";
}

constexpr std::string_view kCertType = "ssh-ed25519-cert-v01@openssh.com";

Bytes cert(std::uint64_t serial, std::string id, Bytes ca = blobs::ed25519(0xCA)) {
    blobs::Cert c;
    c.serial = serial;
    c.key_id = std::move(id);
    c.ca = std::move(ca);
    return c.build();
}

TEST(Krl, HeaderErrors) {
    const Bytes magic{0x53, 0x53, 0x48, 0x4B, 0x52, 0x4C, 0x0A, 0x00};
    EXPECT_EQ(verdict(magic, blobs::ed25519(1), "ssh-ed25519"), "bad KRL header");
    EXPECT_EQ(verdict(header(2), blobs::ed25519(1), "ssh-ed25519"), "unsupported KRL format version 2");
    Bytes cut = header();
    cut.resize(39);
    EXPECT_EQ(verdict(cut, blobs::ed25519(1), "ssh-ed25519"), "bad KRL header");
    EXPECT_EQ(verdict(header(), blobs::ed25519(1), "ssh-ed25519"), "ok");
    Bytes comment_inner_zero = header();
    comment_inner_zero.resize(comment_inner_zero.size() - 11);
    put_ssh_string(comment_inner_zero, std::string_view("a\0b", 3));
    EXPECT_EQ(verdict(comment_inner_zero, blobs::ed25519(1), "ssh-ed25519"), "bad KRL header");
}

TEST(Krl, SectionErrors) {
    const auto try_section = [](std::uint8_t type, const Bytes& body) {
        Bytes krl = header();
        section(krl, type, body);
        return verdict(krl, blobs::ed25519(1), "ssh-ed25519");
    };
    EXPECT_EQ(try_section(6, {}), "unsupported KRL section 6");
    EXPECT_EQ(try_section(3, Bytes{0, 0, 0, 19, 1}), "bad KRL key section");
    Bytes short_hash;
    put_ssh_string(short_hash, Bytes(19, 1));
    EXPECT_EQ(try_section(3, short_hash), "bad KRL fingerprint length");
    EXPECT_EQ(try_section(5, short_hash), "bad KRL fingerprint length");
    Bytes left_over;
    put_ssh_string(left_over, Bytes(32, 1));
    left_over.push_back(0);
    EXPECT_EQ(try_section(5, left_over), "bad KRL key section");

    Bytes truncated = header();
    truncated.insert(truncated.end(), {2, 0, 0, 0, 9, 1});
    EXPECT_EQ(verdict(truncated, blobs::ed25519(1), "ssh-ed25519"), "truncated KRL section");
    Bytes signature_only = header();
    section(signature_only, 4, blobs::ed25519(3));
    EXPECT_EQ(verdict(signature_only, blobs::ed25519(1), "ssh-ed25519"), "truncated KRL section");

    Bytes critical;
    put_ssh_string(critical, "must-know");
    critical.push_back(1);
    put_ssh_string(critical, Bytes{});
    EXPECT_EQ(try_section(255, critical), "KRL has an unsupported critical extension \"must-know\"");
    critical[critical.size() - 5] = 0;
    EXPECT_EQ(try_section(255, critical), "ok");
    critical.push_back(9);
    EXPECT_EQ(try_section(255, critical), "KRL has an invalid extension section");
}

TEST(Krl, CertificateSectionErrors) {
    const auto try_subsection = [](std::uint8_t type, const Bytes& body) {
        Bytes krl = header();
        section(krl, 1, cert_section(blobs::ed25519(0xCA), {{type, body}}));
        return verdict(krl, cert(9, "id"), kCertType);
    };
    EXPECT_EQ(try_subsection(0x20, u64s({3, 0})), "invalid certificate serial range");
    EXPECT_EQ(try_subsection(0x20, Bytes{0, 0, 0, 0, 0, 0, 0}), "bad KRL certificate section");
    EXPECT_EQ(try_subsection(0x21, u64s({5, 4})), "invalid certificate serial range");
    EXPECT_EQ(try_subsection(0x21, u64s({1, 1})), "ok");
    EXPECT_EQ(try_subsection(0x21, u64s({1, 20})), "revoked");
    Bytes range_extra = u64s({1, 1});
    range_extra.push_back(0);
    EXPECT_EQ(try_subsection(0x21, range_extra), "KRL certificate section contains unparsed data");
    EXPECT_EQ(try_subsection(0x24, {}), "unsupported KRL certificate section 36");

    Bytes wraps = u64s({~std::uint64_t{0}});
    put_ssh_mpint(wraps, Bytes{0x03});
    EXPECT_EQ(try_subsection(0x22, wraps), "KRL serial bitmap wraps");
    Bytes bitmap = u64s({8});
    put_ssh_mpint(bitmap, Bytes{0x02});  // bit 1: serial 9
    EXPECT_EQ(try_subsection(0x22, bitmap), "revoked");
    Bytes zero_serial = u64s({0});
    put_ssh_mpint(zero_serial, Bytes{0x01});
    EXPECT_EQ(try_subsection(0x22, zero_serial), "invalid certificate serial range");

    Bytes ids;
    put_ssh_string(ids, std::string_view("i\0d", 3));
    EXPECT_EQ(try_subsection(0x23, ids), "bad KRL certificate section");

    Bytes bad_ca = header();
    section(bad_ca, 1, cert_section(blobs::rsa(100, 0x45), {}));
    EXPECT_EQ(verdict(bad_ca, cert(9, "id"), kCertType), "bad KRL CA key: RSA key is shorter than 1024 bits");
}

TEST(Krl, CertificatesBySerialIdAndAnyCa) {
    Bytes ids;
    put_ssh_string(ids, "bad-id");
    Bytes krl = header();
    section(krl, 1, cert_section(blobs::ed25519(0xCA), {{0x20, u64s({5})}}));
    section(krl, 1, cert_section(blobs::ed25519(0xCA), {{0x21, u64s({100, 200})}}));  // the same record
    section(krl, 1, cert_section({}, {{0x23, ids}}));                                 // any CA
    auto list = parse_krl(krl);
    ASSERT_TRUE(std::holds_alternative<RevocationList>(list)) << std::get<std::string>(list);
    EXPECT_EQ(std::get<RevocationList>(list).cert_revocations.size(), 2u);
    EXPECT_EQ(std::get<RevocationList>(list).comment, "comment");

    EXPECT_EQ(verdict(krl, cert(5, "x"), kCertType), "revoked");
    EXPECT_EQ(verdict(krl, cert(150, "x"), kCertType), "revoked");
    EXPECT_EQ(verdict(krl, cert(6, "x"), kCertType), "ok");
    EXPECT_EQ(verdict(krl, cert(6, "x", blobs::ed25519(0xCB)), kCertType), "ok") << "another CA";
    EXPECT_EQ(verdict(krl, cert(6, "bad-id", blobs::ed25519(0xCB)), kCertType), "revoked") << "any CA";
    EXPECT_EQ(verdict(krl, cert(6, "x"), "ssh-ed25519"), "revoked") << "a subject that does not agree";

    Bytes serial_zero = header();
    section(serial_zero, 1, cert_section(blobs::ed25519(0xCA), {{0x21, u64s({1, ~std::uint64_t{0}})}}));
    EXPECT_EQ(verdict(serial_zero, cert(0, "x"), kCertType), "ok") << "serial 0 is never in a range";
}

TEST(Krl, KeysByBlobAndDigestsAndTheCaOfACertificate) {
    Bytes keys;
    put_ssh_string(keys, blobs::ed25519(0xCA));
    Bytes sha256s;
    const auto digest = sha256(blobs::ed25519(0x11));
    put_ssh_string(sha256s, Bytes(digest.begin(), digest.end()));
    Bytes signature_then_keys = header();
    section(signature_then_keys, 4, blobs::ed25519(3));
    put_ssh_string(signature_then_keys, Bytes(64, 0));
    section(signature_then_keys, 2, keys);
    EXPECT_EQ(verdict(signature_then_keys, cert(1, "x"), kCertType), "revoked") << "its CA is listed";
    EXPECT_EQ(verdict(signature_then_keys, blobs::ed25519(0xCA), "ssh-ed25519"), "revoked");
    EXPECT_EQ(verdict(signature_then_keys, blobs::ed25519(0x11), "ssh-ed25519"), "ok");

    Bytes by_digest = header();
    section(by_digest, 5, sha256s);
    EXPECT_EQ(verdict(by_digest, blobs::ed25519(0x11), "ssh-ed25519"), "revoked");
    EXPECT_EQ(verdict(by_digest, cert(1, "x"), kCertType), "revoked") << "its certified key is listed";
}

TEST(RevokedText, LinesAndErrors) {
    const std::string ed = "ssh-ed25519 " + base64_encode(blobs::ed25519(1));
    const auto check = [](const std::string& text, const Bytes& key, std::string_view type) {
        auto r = check_revoked_keys(as_bytes(text), type, key);
        if (auto* e = std::get_if<std::string>(&r)) return *e;
        return std::string(std::get<bool>(r) ? "revoked" : "ok");
    };
    const std::string rsa = base64_encode(blobs::rsa(256));
    EXPECT_EQ(check("rsa-sha2-512 " + rsa + " c\n", blobs::rsa(256), "ssh-rsa"), "revoked");
    EXPECT_EQ(check("ssh-rsa " + base64_encode(blobs::rsa(96, 0x45)) + "\n" + ed + "\n", blobs::ed25519(1),
                    "ssh-ed25519"),
              "revoked")
        << "a short RSA key is skipped";
    EXPECT_EQ(check("# x\nssh-ed25519\n", blobs::ed25519(1), "ssh-ed25519"), "line 2: invalid format");
    EXPECT_EQ(check("ssh-ed25519   \n", blobs::ed25519(1), "ssh-ed25519"), "line 1: invalid format");
    EXPECT_EQ(check(ed + "\r\n\r\n", blobs::ed25519(1), "ssh-ed25519"), "revoked");
    EXPECT_EQ(check("\r\n" + ed + "\r\n", blobs::ed25519(1), "ssh-ed25519"), "line 1: invalid format");
    EXPECT_EQ(check("ssh-dss AAAA\n", blobs::ed25519(1), "ssh-ed25519"), "line 1: unknown key type");
    EXPECT_EQ(check("ssh-ed25519 !!!\n", blobs::ed25519(1), "ssh-ed25519"), "line 1: invalid base64");
    EXPECT_EQ(check("ssh-rsa " + base64_encode(blobs::ed25519(1)) + "\n", blobs::ed25519(1), "ssh-ed25519"),
              "line 1: key type mismatch");
    EXPECT_EQ(check(ed + "\n", blobs::ed25519(2), "ssh-ed25519"), "ok");
    EXPECT_EQ(check(ed + "\n", blobs::ed25519(2), "ssh-rsa"), "invalid key");
    EXPECT_EQ(check(std::string("ssh-ed25519 \xFF\n"), blobs::ed25519(1), "ssh-ed25519"),
              "revoked keys file is not text");
}

}  // namespace
}  // namespace quorv::ssh::knownhosts
