#include "rdp/gateway/server_key.hpp"

#include "rdp/gateway/der.hpp"

namespace quorv::rdp::gateway {

namespace {

constexpr std::uint8_t kBitString = 0x03;

// The subjectPublicKey BIT STRING of an X.509 certificate (RFC 5280 4.1).
Result<der::Element> subject_public_key(std::span<const std::uint8_t> certificate) {
    der::Reader top(certificate);
    auto cert = top.next();
    if (!cert) return cert.error();
    if (cert->tag != der::kSequence || !top.empty())
        return make_error(Errc::invalid_argument, "not an X.509 certificate");
    der::Reader fields(cert->contents);
    auto tbs = fields.next();
    if (!tbs) return tbs.error();
    if (tbs->tag != der::kSequence)
        return make_error(Errc::invalid_argument, "X.509 certificate without its TBSCertificate");
    der::Reader tbs_fields(tbs->contents);
    auto version = tbs_fields.next_if(der::context(0));
    if (!version) return version.error();
    // serialNumber, signature, issuer, validity, subject, then subjectPublicKeyInfo.
    for (int i = 0; i < 5; ++i) {
        auto skipped = tbs_fields.next();
        if (!skipped) return skipped.error();
    }
    auto spki = tbs_fields.next();
    if (!spki) return spki.error();
    if (spki->tag != der::kSequence)
        return make_error(Errc::invalid_argument, "X.509 certificate without its SubjectPublicKeyInfo");
    der::Reader spki_fields(spki->contents);
    auto algorithm = spki_fields.next();
    if (!algorithm) return algorithm.error();
    auto key = spki_fields.next();
    if (!key) return key.error();
    if (key->tag != kBitString || key->contents.empty())
        return make_error(Errc::invalid_argument, "X.509 subjectPublicKey is not a BIT STRING");
    return *key;
}

}  // namespace

ConnectorResult<std::vector<std::uint8_t>> server_public_key(std::span<const std::uint8_t> certificate_der) {
    auto key = subject_public_key(certificate_der);
    if (!key) return ConnectorError::custom("server cert decode", key.error().message);
    if (key->contents[0] != 0) return ConnectorError::general("subject public key BIT STRING is not aligned");
    return std::vector<std::uint8_t>(key->contents.begin() + 1, key->contents.end());
}

}  // namespace quorv::rdp::gateway
