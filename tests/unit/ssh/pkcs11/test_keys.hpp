// Keys and X.509 certificates made with OpenSSL for the token tests.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "ssh/pkcs11/pkcs11.hpp"

namespace quorv::ssh::pkcs11::test {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline Bytes octets_param(EVP_PKEY* key, const char* name) {
    std::size_t length = 0;
    EVP_PKEY_get_octet_string_param(key, name, nullptr, 0, &length);
    Bytes out(length);
    EVP_PKEY_get_octet_string_param(key, name, out.data(), out.size(), &length);
    return out;
}

inline Bytes bn_param(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    Bytes out(static_cast<std::size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

// A self-signed certificate for `key`; version 1 when `v1`, else version 3.
inline Bytes certificate_der(EVP_PKEY* key, bool v1) {
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    X509_set_version(cert.get(), v1 ? X509_VERSION_1 : X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("token"), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key);
    const bool ed = EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519;
    X509_sign(cert.get(), key, ed ? nullptr : EVP_sha256());
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert.get(), &der);
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
}

}  // namespace quorv::ssh::pkcs11::test
