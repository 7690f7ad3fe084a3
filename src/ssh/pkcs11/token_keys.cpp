// Listing the keys of a token: public-key objects first, then X.509 certificates.
#include <fmt/format.h>

#include <cstring>
#include <map>

#include "logging/log.hpp"
#include "ssh/pkcs11/module.hpp"
#include "ssh/pkcs11/wire.hpp"

namespace quorv::ssh::pkcs11 {

namespace {

using Attributes = std::map<CK_ATTRIBUTE_TYPE, Bytes>;  // the attributes the object has

Result<std::vector<CK_OBJECT_HANDLE>> find_class(CK_FUNCTION_LIST& f, CK_SESSION_HANDLE session,
                                                 CK_OBJECT_CLASS object_class) {
    CK_ATTRIBUTE query[] = {{CKA_CLASS, &object_class, sizeof(object_class)}};
    return find_objects(f, session, query);
}

// Reads `types`; a type the object does not have (or will not show) is simply missing. None when
// the token refuses the read.
std::optional<Attributes> read_attributes(CK_FUNCTION_LIST& f, CK_SESSION_HANDLE session,
                                          CK_OBJECT_HANDLE object,
                                          std::initializer_list<CK_ATTRIBUTE_TYPE> types) {
    std::vector<CK_ATTRIBUTE> query;
    for (const auto type : types) query.push_back({type, nullptr, 0});
    const auto tolerated = [](CK_RV rv) {
        return rv == CKR_OK || rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_ATTRIBUTE_SENSITIVE;
    };
    if (!tolerated(f.C_GetAttributeValue(session, object, query.data(), query.size()))) return std::nullopt;
    std::vector<Bytes> buffers(query.size());
    for (std::size_t i = 0; i < query.size(); ++i) {
        if (query[i].ulValueLen == CK_UNAVAILABLE_INFORMATION) continue;
        buffers[i].resize(query[i].ulValueLen);
        query[i].pValue = buffers[i].empty() ? nullptr : buffers[i].data();
    }
    if (!tolerated(f.C_GetAttributeValue(session, object, query.data(), query.size()))) return std::nullopt;
    Attributes out;
    for (std::size_t i = 0; i < query.size(); ++i) {
        if (query[i].ulValueLen == CK_UNAVAILABLE_INFORMATION || query[i].ulValueLen > buffers[i].size())
            continue;
        buffers[i].resize(query[i].ulValueLen);
        out.emplace(query[i].type, std::move(buffers[i]));
    }
    return out;
}

std::optional<CK_ULONG> ulong_of(const Attributes& attributes, CK_ATTRIBUTE_TYPE type) {
    const auto found = attributes.find(type);
    if (found == attributes.end() || found->second.size() != sizeof(CK_ULONG)) return std::nullopt;
    CK_ULONG value = 0;
    std::memcpy(&value, found->second.data(), sizeof(value));
    return value;
}

const Bytes* bytes_of(const Attributes& attributes, CK_ATTRIBUTE_TYPE type) {
    const auto found = attributes.find(type);
    return found == attributes.end() ? nullptr : &found->second;
}

std::string type_text(const std::optional<CK_ULONG>& value) {
    return value ? std::to_string(*value) : std::string("None");
}

bool equals(const Bytes* bytes, std::initializer_list<std::uint8_t> expected) {
    return bytes != nullptr && std::equal(bytes->begin(), bytes->end(), expected.begin(), expected.end());
}

std::optional<KindAndKey> ec_key(const Bytes* params, const Bytes* point) {
    if (params == nullptr || point == nullptr) return std::nullopt;
    const auto oid = der_read_tlv(*params);
    const auto octets = der_read_tlv(*point);
    if (!oid || oid->tag != 6 || !octets || octets->tag != 4) return std::nullopt;
    return ec_public_key_from_point(oid->content, octets->content);
}

std::optional<KindAndKey> eddsa_key(const Bytes* params, const Bytes* point) {
    const bool ed25519_oid = equals(params, {0x06, 0x03, 0x2B, 0x65, 0x70});
    const bool ed25519_name =
        equals(params, {0x13, 0x0C, 0x65, 0x64, 0x77, 0x61, 0x72, 0x64, 0x73, 0x32, 0x35, 0x35, 0x31, 0x39});
    if (!ed25519_oid && !ed25519_name) {
        QLOG_INFO(kLogTarget, "PKCS#11: unsupported CKA_EC_PARAMS for an EdDSA key");
        return std::nullopt;
    }
    if (point == nullptr) return std::nullopt;
    std::span<const std::uint8_t> bytes(*point);
    if (bytes.size() == 34 && bytes[0] == 0x04 && bytes[1] == 0x20) bytes = bytes.subspan(2);
    return ed25519_public_key_from_bytes(bytes);
}

std::string label_of(const Attributes& attributes) {
    const Bytes* label = bytes_of(attributes, CKA_LABEL);
    return label != nullptr ? utf8_lossy(*label) : std::string();
}

}  // namespace

std::vector<TokenKey> list_keys(Provider& provider, std::size_t token_index) {
    auto& token = *provider.impl().tokens.at(token_index);
    CK_FUNCTION_LIST& f = provider.impl().library->functions();
    const std::lock_guard lock(token.mutex);
    std::vector<TokenKey> keys;

    if (const auto objects = find_class(f, token.session, CKO_PUBLIC_KEY); !objects) {
        QLOG_INFO(kLogTarget, "PKCS#11: C_FindObjects failed: {}", objects.error().message);
    } else {
        for (const CK_OBJECT_HANDLE object : *objects) {
            const auto first = read_attributes(f, token.session, object, {CKA_KEY_TYPE, CKA_LABEL});
            if (!first) continue;
            const auto key_type = ulong_of(*first, CKA_KEY_TYPE);
            const std::string label = label_of(*first);
            std::optional<Attributes> details;
            if (key_type == CKK_RSA) {
                details =
                    read_attributes(f, token.session, object, {CKA_ID, CKA_MODULUS, CKA_PUBLIC_EXPONENT});
            } else if (key_type == CKK_EC || key_type == CKK_EC_EDWARDS) {
                details = read_attributes(f, token.session, object, {CKA_ID, CKA_EC_POINT, CKA_EC_PARAMS});
            } else {
                QLOG_INFO(kLogTarget, "PKCS#11: skipping unsupported key type {}", type_text(key_type));
                continue;
            }
            if (!details) continue;
            std::optional<KindAndKey> built;
            if (key_type == CKK_RSA) {
                const Bytes* modulus = bytes_of(*details, CKA_MODULUS);
                const Bytes* exponent = bytes_of(*details, CKA_PUBLIC_EXPONENT);
                if (modulus != nullptr && exponent != nullptr) built = rsa_public_key(*modulus, *exponent);
            } else if (key_type == CKK_EC) {
                built = ec_key(bytes_of(*details, CKA_EC_PARAMS), bytes_of(*details, CKA_EC_POINT));
            } else {
                built = eddsa_key(bytes_of(*details, CKA_EC_PARAMS), bytes_of(*details, CKA_EC_POINT));
            }
            if (!built) {
                QLOG_INFO(kLogTarget, "PKCS#11: failed to fetch key '{}'", label);
                continue;
            }
            const Bytes* id = bytes_of(*details, CKA_ID);
            keys.push_back(
                {id != nullptr ? *id : Bytes{}, std::move(built->kind), std::move(built->public_key), label});
        }
    }

    const auto certificates = find_class(f, token.session, CKO_CERTIFICATE);
    if (!certificates) {
        QLOG_INFO(kLogTarget, "PKCS#11: C_FindObjects failed: {}", certificates.error().message);
        return keys;
    }
    for (const CK_OBJECT_HANDLE object : *certificates) {
        const auto attributes =
            read_attributes(f, token.session, object, {CKA_CERTIFICATE_TYPE, CKA_ID, CKA_VALUE, CKA_LABEL});
        if (!attributes) continue;
        const auto certificate_type = ulong_of(*attributes, CKA_CERTIFICATE_TYPE);
        if (certificate_type != CKC_X_509) {
            QLOG_INFO(kLogTarget, "PKCS#11: skipping unsupported certificate type {}",
                      type_text(certificate_type));
            continue;
        }
        const std::string label = label_of(*attributes);
        const Bytes* value = bytes_of(*attributes, CKA_VALUE);
        auto built = value != nullptr ? public_key_from_certificate(*value) : std::nullopt;
        if (!built) {
            QLOG_INFO(kLogTarget, "PKCS#11: failed to fetch key from certificate '{}'", label);
            continue;
        }
        const Bytes* id = bytes_of(*attributes, CKA_ID);
        keys.push_back(
            {id != nullptr ? *id : Bytes{}, std::move(built->kind), std::move(built->public_key), label});
    }
    return keys;
}

void add_identities(std::vector<TokenKeyEntryPtr>& identities, const ProviderPtr& provider,
                    std::size_t token_index, std::vector<TokenKey> keys) {
    const std::string& token_label = provider->token(token_index).label;
    for (auto& key : keys) {
        const bool known =
            std::any_of(identities.begin(), identities.end(),
                        [&](const TokenKeyEntryPtr& entry) { return entry->public_key == key.public_key; });
        if (known) continue;
        QLOG_INFO(kLogTarget, "PKCS#11: slot {} ({}): {} {}", token_index, token_label,
                  key.public_key.algorithm, key.public_key.fingerprint);
        auto entry = std::make_shared<TokenKeyEntry>();
        entry->id = std::move(key.id);
        entry->comment = fmt::format("{} (PKCS#11 token '{}')", key.label, token_label);
        entry->kind = std::move(key.kind);
        entry->public_key = std::move(key.public_key);
        entry->provider = provider;
        entry->token_index = token_index;
        identities.push_back(std::move(entry));
    }
}

}  // namespace quorv::ssh::pkcs11
