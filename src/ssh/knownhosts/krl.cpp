/*
 * Decides whether a key is revoked by the contents of a revoked-keys file. check_revoked_keys
 * looks at the leading bytes: a binary list goes through parse_krl into a RevocationList that
 * krl_revokes then queries, and other content is scanned line by line in check_revoked_text. The
 * parse helpers consume one nested level each through a WireReader and hand back a message on
 * failure, which ends the whole parse. Both paths compare the canonical plain blobs made by
 * parse_public_key, so a certificate is also matched through the key it certifies and through its
 * CA key.
 */
#include "ssh/knownhosts/krl.hpp"

#include <algorithm>
#include <array>

#include "ssh/knownhosts/digest.hpp"

namespace quorv::ssh::knownhosts {
namespace {

constexpr std::array<std::uint8_t, 8> kMagic{0x53, 0x53, 0x48, 0x4B, 0x52, 0x4C, 0x0A, 0x00};

enum : std::uint8_t {
    kSectionCertificates = 1,
    kSectionExplicitKeys = 2,
    kSectionSha1 = 3,
    kSectionSignature = 4,
    kSectionSha256 = 5,
    kSectionExtension = 255,
};

enum : std::uint8_t {
    kCertSerialList = 0x20,
    kCertSerialRange = 0x21,
    kCertSerialBitmap = 0x22,
    kCertKeyIds = 0x23,
    kCertExtension = 0x39,
};

// The failure of a parse step; empty when the step succeeded.
using Failure = std::optional<std::string>;

// The body is a name, one flag byte and a contents string that must end it exactly. The contents
// are not interpreted: with flag 0 the extension is skipped, with any other value the whole list
// is refused, since ignoring it could miss a revocation.
Failure read_extension(WireReader& body, std::string_view prefix) {
    auto name = body.cstring();
    // Five bytes are the flag plus the four-byte length of the contents string, so the flag read
    // below has a value to dereference.
    if (!name || body.remaining() < 5) return std::string(prefix) + " has an invalid extension section";
    const std::uint8_t critical = *body.u8();
    auto contents = body.string();
    if (!contents || !body.empty()) return std::string(prefix) + " has an invalid extension section";
    if (critical != 0)
        return std::string(prefix) + " has an unsupported critical extension \"" + utf8_lossy(*name) + "\"";
    return std::nullopt;
}

// The record of the section's CA, created on its first entry.
class CertSection {
  public:
    CertSection(RevocationList& list, std::optional<ParsedPublicKey> ca) : list_(list), ca_(std::move(ca)) {}

    // The search runs once per section and later calls return the cached pointer. That pointer
    // into the vector stays valid because this object adds no element after setting it and
    // sections are read one after another. A section that yields no serial or key id never gets
    // here and leaves no record.
    CertRevocation& record() {
        if (record_ != nullptr) return *record_;
        for (auto& r : list_.cert_revocations) {
            if (!ca_) {
                if (!r.ca_key) return *(record_ = &r);
                continue;
            }
            // Sections naming the same CA share one record. krl_revokes relies on this, as it
            // stops at the first record that fits. For a CA that is itself a certificate the full
            // blob must match too, since different certificates can hold the same plain key.
            if (r.ca_key && r.ca_key->is_certificate == ca_->is_certificate &&
                r.ca_key->plain_blob == ca_->plain_blob &&
                (!ca_->is_certificate || r.ca_key->blob == ca_->blob))
                return *(record_ = &r);
        }
        list_.cert_revocations.push_back(CertRevocation{{}, ca_, {}});
        return *(record_ = &list_.cert_revocations.back());
    }

  private:
    RevocationList& list_;
    std::optional<ParsedPublicKey> ca_;
    CertRevocation* record_ = nullptr;
};

Failure read_serial_bitmap(WireReader& body, CertSection& section) {
    auto offset = body.u64();
    if (!offset || body.remaining() < 4) return krl_cert_section_error();
    auto bitmap = body.string();
    if (!bitmap) return krl_cert_section_error();
    ByteView v = *bitmap;
    // The bitmap follows the mpint rules for keys: a set top bit is refused, and 2049 bytes pass
    // only with a leading 0. At most 2048 bytes remain, so one bitmap spans up to 16384 serials.
    if (v.size() >= 2050 || (!v.empty() && (v.front() & 0x80) != 0) || (v.size() == 2049 && v.front() != 0))
        return krl_cert_section_error();
    while (!v.empty() && v.front() == 0) v = v.subspan(1);
    // Counts up to the highest set bit. The single byte 0x05 gives 8 - 5 = 3 bits; with offset 10,
    // k = 0 and k = 2 are set, so serials 10 and 12 are recorded.
    std::uint64_t bit_count = v.size() * 8;
    if (!v.empty())
        for (std::uint8_t mask = 0x80; (v.front() & mask) == 0; mask >>= 1) --bit_count;
    for (std::uint64_t k = 0; k < bit_count; ++k) {
        const std::uint64_t serial = *offset + k;
        // The unsigned sum wraps to 0 after the largest serial, and as k grows by one the wrap is
        // seen at that very step. k = 0 is exempt because an offset of 0 is allowed while bit 0 is
        // clear.
        if (k > 0 && serial == 0) return std::string("KRL serial bitmap wraps");
        // The last byte holds the lowest serials: in a two-byte bitmap, k = 9 reads bit 1 of the
        // first byte.
        const std::uint8_t byte = v[v.size() - 1 - static_cast<std::size_t>(k / 8)];
        if ((byte & (1U << (k % 8))) == 0) continue;
        if (serial == 0) return std::string("invalid certificate serial range");
        section.record().serial_ranges.emplace_back(serial, serial);
    }
    return std::nullopt;
}

Failure read_cert_subsection(std::uint8_t type, WireReader& body, CertSection& section) {
    switch (type) {
        case kCertSerialList:
            while (!body.empty()) {
                auto serial = body.u64();
                if (!serial) return krl_cert_section_error();
                if (*serial == 0) return std::string("invalid certificate serial range");
                section.record().serial_ranges.emplace_back(*serial, *serial);
            }
            return std::nullopt;
        case kCertSerialRange: {
            // Two 8-byte numbers make one range. Unlike the serial list this case does not loop,
            // so further bytes stay unread and the caller refuses them.
            if (body.remaining() < 16) return krl_cert_section_error();
            const std::uint64_t low = *body.u64();
            const std::uint64_t high = *body.u64();
            if (low == 0 || low > high) return std::string("invalid certificate serial range");
            section.record().serial_ranges.emplace_back(low, high);
            return std::nullopt;
        }
        case kCertSerialBitmap:
            return read_serial_bitmap(body, section);
        case kCertKeyIds:
            while (!body.empty()) {
                auto id = body.cstring();
                if (!id) return krl_cert_section_error();
                section.record().key_ids.insert(Bytes(id->begin(), id->end()));
            }
            return std::nullopt;
        case kCertExtension:
            return read_extension(body, "KRL certificate section");
        default:
            return "unsupported KRL certificate section " + std::to_string(type);
    }
}

Failure read_cert_section(WireReader& body, RevocationList& list) {
    auto ca_blob = body.string();
    // The string after the CA blob is skipped unread. An empty CA blob leaves `ca` without a
    // value, and the entries then go to the record that applies to any CA.
    if (!ca_blob || !body.skip_string()) return krl_cert_section_error();
    std::optional<ParsedPublicKey> ca;
    if (!ca_blob->empty()) {
        auto parsed = parse_public_key(*ca_blob, true);
        if (!parsed) return "bad KRL CA key: " + parsed.error().message;
        ca = std::move(parsed).value();
    }
    CertSection section(list, std::move(ca));
    while (!body.empty()) {
        auto type = body.u8();
        auto sub = body.remaining() >= 4 ? body.string() : std::nullopt;
        if (!type || !sub) return krl_cert_section_error();
        WireReader sub_body(*sub);
        if (auto failure = read_cert_subsection(*type, sub_body, section)) return failure;
        if (!sub_body.empty()) return std::string("KRL certificate section contains unparsed data");
    }
    return std::nullopt;
}

Failure read_key_section(std::uint8_t type, WireReader& body, RevocationList& list) {
    // A string needs four length bytes, so one to three stray bytes end the loop and are refused
    // after it. Explicit keys are stored unparsed; a lookup finds them by exact equality with a
    // canonical plain blob.
    while (body.remaining() >= 4) {
        auto blob = body.string();
        if (!blob) return std::string("bad KRL key section");
        Bytes value(blob->begin(), blob->end());
        if (type == kSectionExplicitKeys) {
            list.revoked_keys.insert(std::move(value));
        } else {
            // These are the sizes of SHA-1 and SHA-256 digests; a value of another length could
            // never equal a computed one.
            const std::size_t expected = type == kSectionSha1 ? 20 : 32;
            if (value.size() != expected) return std::string("bad KRL fingerprint length");
            (type == kSectionSha1 ? list.revoked_sha1 : list.revoked_sha256).insert(std::move(value));
        }
    }
    if (!body.empty()) return std::string("bad KRL key section");
    return std::nullopt;
}

template <std::size_t N>
Bytes to_bytes(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

bool revoked_plain(const RevocationList& list, const Bytes& plain_blob) {
    return list.revoked_sha1.contains(to_bytes(sha1(plain_blob))) ||
           list.revoked_sha256.contains(to_bytes(sha256(plain_blob))) ||
           list.revoked_keys.contains(plain_blob);
}

bool record_revokes(const CertRevocation& record, const CertificateInfo& cert) {
    // Uses the raw bytes of the key id, because different ids could read alike once converted to
    // lossy text.
    if (record.key_ids.contains(cert.key_id_bytes)) return true;
    // Serial 0 is not matched by number, in line with the parser, which refuses it as a revoked
    // serial. Such a certificate can be hit in this record only through its key id.
    if (cert.serial == 0) return false;
    return std::any_of(record.serial_ranges.begin(), record.serial_ranges.end(), [&](const auto& range) {
        return range.first <= cert.serial && cert.serial <= range.second;
    });
}

// An empty result means the blob does not parse or is of another type than the name claims.
// krl_revokes turns that into "revoked", check_revoked_text into an error.
std::optional<ParsedPublicKey> subject_of(std::string_view type_name, ByteView key_blob) {
    auto parsed = parse_public_key(key_blob, true);
    if (!parsed || !type_name_agrees(type_name, *parsed)) return std::nullopt;
    return std::move(parsed).value();
}

std::optional<ParsedPublicKey> ca_of(const ParsedPublicKey& key) {
    if (!key.certificate) return std::nullopt;
    auto ca = parse_public_key(key.certificate->ca_key_blob, false);
    if (!ca) return std::nullopt;
    return std::move(ca).value();
}

}  // namespace

std::string krl_cert_section_error() {
    return "bad KRL certificate section";
}
std::string krl_header_error() {
    return "bad KRL header";
}
std::string krl_truncated_error() {
    return "truncated KRL section";
}

KrlResult<RevocationList> parse_krl(ByteView file) {
    if (file.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), file.begin()))
        return std::string("not a KRL (bad magic)");
    if (file.size() < 12) return krl_header_error();
    WireReader in(file.subspan(kMagic.size()));
    const std::uint32_t version = *in.u32();
    if (version != 1) return "unsupported KRL format version " + std::to_string(version);
    // 40 bytes are the 12 already read, three 8-byte numbers and the length of the next string, so
    // the reads below can be dereferenced. The version is judged before this, so a short file of
    // another version is reported by its version.
    if (file.size() < 40) return krl_header_error();
    RevocationList list;
    list.krl_version = *in.u64();
    list.generated_date = *in.u64();
    list.flags = *in.u64();
    if (!in.skip_string()) return krl_header_error();
    auto comment = in.cstring();
    if (!comment) return krl_header_error();
    list.comment = utf8_lossy(*comment);

    while (!in.empty()) {
        auto type = in.u8();
        auto body = in.remaining() >= 4 ? in.string() : std::nullopt;
        if (!type || !body) return krl_truncated_error();
        WireReader section(*body);
        Failure failure;
        switch (*type) {
            case kSectionCertificates:
                failure = read_cert_section(section, list);
                break;
            case kSectionExplicitKeys:
            case kSectionSha1:
            case kSectionSha256:
                failure = read_key_section(*type, section, list);
                break;
            case kSectionSignature:
                // One more string follows the section body in the outer stream and must be
                // consumed here, or its length bytes would be taken for the next section. The
                // `continue` bypasses the leftover check, as `section` was not read.
                if (!in.skip_string()) return krl_truncated_error();
                continue;
            case kSectionExtension:
                failure = read_extension(section, "KRL");
                break;
            default:
                return "unsupported KRL section " + std::to_string(*type);
        }
        if (failure) return std::move(*failure);
        if (!section.empty()) return std::string("KRL section contains unparsed data");
    }
    return list;
}

bool krl_revokes(const RevocationList& list, std::string_view type_name, ByteView key_blob) {
    const auto subject = subject_of(type_name, key_blob);
    if (!subject) return true;
    if (revoked_plain(list, subject->plain_blob)) return true;
    if (!subject->certificate) return false;
    const CertificateInfo& cert = *subject->certificate;
    const auto ca = ca_of(*subject);
    if (ca) {
        for (const auto& record : list.cert_revocations) {
            if (record.ca_key && !record.ca_key->is_certificate &&
                record.ca_key->plain_blob == ca->plain_blob) {
                if (record_revokes(record, cert)) return true;
                // The parser merges the sections of one CA, so no second record can fit.
                break;
            }
        }
    }
    // The record without a CA key applies whoever signed the certificate, so it is consulted even
    // when the CA's own record did not match.
    for (const auto& record : list.cert_revocations) {
        if (!record.ca_key) {
            if (record_revokes(record, cert)) return true;
            break;
        }
    }
    // A CA key that cannot be read cannot be looked up either, so the certificate counts as
    // revoked.
    if (!ca) return true;
    return revoked_plain(list, ca->plain_blob);
}

KrlResult<bool> check_revoked_text(std::string_view text, std::string_view type_name, ByteView key_blob) {
    const auto subject = subject_of(type_name, key_blob);
    if (!subject) return std::string("invalid key");
    const auto ca = ca_of(*subject);

    const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto fail = [](std::size_t number, std::string_view message) {
        return "line " + std::to_string(number) + ": " + std::string(message);
    };
    std::size_t number = 0;
    while (!text.empty()) {
        // Without a final LF, `lf` is npos: substr then takes the whole rest and the text becomes
        // empty, which ends the loop. Blank and comment lines are counted too, so error messages
        // carry the real line number.
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        ++number;

        std::size_t i = 0;
        while (i < line.size() && is_blank(line[i])) ++i;
        line.remove_prefix(i);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t type_end = std::find_if(line.begin(), line.end(), is_blank) - line.begin();
        if (type_end == line.size()) return fail(number, "invalid format");
        const std::string_view token = line.substr(0, type_end);
        const KeyTypeName type = parse_key_type_name(token);
        if (type.type_class == KeyTypeClass::Unknown) return fail(number, "unknown key type");
        line.remove_prefix(type_end);
        i = 0;
        while (i < line.size() && is_blank(line[i])) ++i;
        line.remove_prefix(i);
        if (line.empty()) return fail(number, "invalid format");
        const std::size_t key_end = std::find_if(line.begin(), line.end(), is_blank) - line.begin();
        auto blob = base64_decode_blanks(line.substr(0, key_end));
        if (!blob) return fail(number, "invalid base64");
        auto listed = parse_public_key(*blob, true);
        if (!listed) {
            // An RSA key below the size minimum is passed over, so one old entry does not make the
            // whole file unusable. Other parse failures end the check with an error.
            if (listed.error().rsa_too_short()) continue;
            return fail(number, listed.error().message);
        }
        if (!type_name_agrees(token, *listed)) return fail(number, "key type mismatch");
        // Lines are judged in order: a match returns before later lines are looked at, and a bad
        // line before the match gives an error instead. Because plain blobs are compared, a listed
        // certificate stands for the key it certifies.
        if (listed->plain_blob == subject->plain_blob) return true;
        if (ca && listed->plain_blob == ca->plain_blob) return true;
    }
    return false;
}

KrlResult<bool> check_revoked_keys(ByteView file, std::string_view type_name, ByteView key_blob) {
    // The magic alone selects the format. A file that has it but fails to parse is an error and is
    // not retried as text.
    if (file.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), file.begin())) {
        auto list = parse_krl(file);
        if (auto* error = std::get_if<std::string>(&list)) return std::move(*error);
        return krl_revokes(std::get<RevocationList>(list), type_name, key_blob);
    }
    if (!valid_utf8(file)) return std::string("revoked keys file is not text");
    return check_revoked_text(as_text(file), type_name, key_blob);
}

}  // namespace quorv::ssh::knownhosts
