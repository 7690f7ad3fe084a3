// The operations of one signature on a token: its login state, the login, finding the private key
// and starting the signature, and the signature call itself. Each holds the token's lock throughout.
#include <fmt/format.h>

#include <algorithm>

#include "core/wipe.hpp"
#include "ssh/pkcs11/module.hpp"

namespace quorv::ssh::pkcs11 {

Result<std::vector<CK_OBJECT_HANDLE>> find_objects(CK_FUNCTION_LIST& f, CK_SESSION_HANDLE session,
                                                   std::span<CK_ATTRIBUTE> query) {
    if (const CK_RV rv = f.C_FindObjectsInit(session, query.data(), query.size()); rv != CKR_OK) {
        return make_error(ck_error("C_FindObjectsInit", rv));
    }
    std::vector<CK_OBJECT_HANDLE> found;
    CK_RV failed = CKR_OK;
    for (;;) {
        CK_OBJECT_HANDLE batch[10];
        CK_ULONG count = 0;
        if (const CK_RV rv = f.C_FindObjects(session, batch, 10, &count); rv != CKR_OK) {
            failed = rv;
            break;
        }
        if (count == 0) break;
        found.insert(found.end(), batch, batch + std::min<CK_ULONG>(count, 10));
    }
    const CK_RV finished = f.C_FindObjectsFinal(session);
    if (failed != CKR_OK) return make_error(ck_error("C_FindObjects", failed));
    if (finished != CKR_OK) return make_error(ck_error("C_FindObjectsFinal", finished));
    return found;
}

namespace {

// The one private key with `id` (and CKA_SIGN true when `sign_only`), or none.
std::optional<CK_OBJECT_HANDLE> find_private_key(CK_FUNCTION_LIST& f, CK_SESSION_HANDLE session,
                                                 std::span<const std::uint8_t> id, bool sign_only) {
    CK_OBJECT_CLASS object_class = CKO_PRIVATE_KEY;
    CK_BBOOL yes = CK_TRUE;
    Bytes id_copy(id.begin(), id.end());
    std::vector<CK_ATTRIBUTE> query = {{CKA_CLASS, &object_class, sizeof(object_class)},
                                       {CKA_ID, id_copy.empty() ? nullptr : id_copy.data(), id_copy.size()}};
    if (sign_only) query.push_back({CKA_SIGN, &yes, sizeof(yes)});
    const auto found = find_objects(f, session, query);
    if (!found || found->size() != 1) return std::nullopt;
    return found->front();
}

}  // namespace

bool is_logged_in(Provider& provider, std::size_t token_index) {
    auto& token = *provider.impl().tokens.at(token_index);
    const std::lock_guard lock(token.mutex);
    CK_SESSION_INFO info{};
    if (provider.impl().library->functions().C_GetSessionInfo(token.session, &info) != CKR_OK) return false;
    return info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS;
}

Status login(Provider& provider, std::size_t token_index, std::optional<std::string_view> pin,
             unsigned long user_type) {
    auto& token = *provider.impl().tokens.at(token_index);
    std::string copy(pin.value_or(std::string_view{}));
    const WipeOnExit wipe_copy(copy);
    const std::lock_guard lock(token.mutex);
    auto* bytes = pin ? reinterpret_cast<CK_UTF8CHAR*>(copy.data()) : nullptr;
    const CK_RV rv =
        provider.impl().library->functions().C_Login(token.session, user_type, bytes, pin ? copy.size() : 0);
    switch (rv) {
        case CKR_OK:
        case CKR_USER_ALREADY_LOGGED_IN:
            return ok_status();
        case CKR_PIN_INCORRECT:
            return make_error(Errc::refused, "PKCS#11 login failed: PIN incorrect");
        case CKR_PIN_LEN_RANGE:
            return make_error(Errc::refused, "PKCS#11 login failed: PIN length out of range");
        case CKR_PIN_LOCKED:
            return make_error(Errc::locked, "PKCS#11 login failed: PIN locked");
        default:
            return make_error(fmt::format("PKCS#11 login failed: {}", ck_error("C_Login", rv)));
    }
}

Result<bool> sign_init(Provider& provider, std::size_t token_index, std::span<const std::uint8_t> key_id,
                       const KeyKind& kind) {
    auto& token = *provider.impl().tokens.at(token_index);
    CK_FUNCTION_LIST& f = provider.impl().library->functions();
    const std::lock_guard lock(token.mutex);
    auto key = find_private_key(f, token.session, key_id, true);
    if (!key) key = find_private_key(f, token.session, key_id, false);
    if (!key) return make_error(Errc::not_found, "cannot find private key");

    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    if (std::holds_alternative<EcdsaKind>(kind)) mechanism.mechanism = CKM_ECDSA;
    if (std::holds_alternative<Ed25519Kind>(kind)) mechanism.mechanism = CKM_EDDSA;
    if (const CK_RV rv = f.C_SignInit(token.session, &mechanism, *key); rv != CKR_OK) {
        return make_error(fmt::format("C_SignInit failed: {}", ck_error("C_SignInit", rv)));
    }

    CK_BBOOL always = CK_FALSE;
    CK_ATTRIBUTE query{CKA_ALWAYS_AUTHENTICATE, &always, sizeof(always)};
    const CK_RV rv = f.C_GetAttributeValue(token.session, *key, &query, 1);
    return rv == CKR_OK && query.ulValueLen == sizeof(always) && always == CK_TRUE;
}

Result<Bytes> sign_raw(Provider& provider, std::size_t token_index, std::span<const std::uint8_t> data,
                       std::size_t capacity) {
    auto& token = *provider.impl().tokens.at(token_index);
    const std::lock_guard lock(token.mutex);
    Bytes signature(capacity, 0);
    Bytes input(data.begin(), data.end());
    CK_ULONG length = capacity;
    // One call with the full buffer: after a login for this one signature, a second C_Sign (to
    // ask the size first) would not be allowed.
    const CK_RV rv = provider.impl().library->functions().C_Sign(token.session, input.data(), input.size(),
                                                                 signature.data(), &length);
    if (rv != CKR_OK) return make_error(fmt::format("C_Sign failed: {}", rv));
    signature.resize(std::min<std::size_t>(capacity, length));
    return signature;
}

}  // namespace quorv::ssh::pkcs11
