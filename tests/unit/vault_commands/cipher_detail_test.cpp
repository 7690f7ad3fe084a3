// A cipher refusal reaches the front end as "aead::Error"; that is decided by the error's kind, so
// a sentence that only reads like a refusal is passed on as it is.
#include <gtest/gtest.h>

#include "ipc/vault/support.hpp"
#include "vault/errors.hpp"

namespace quorv::ipc::vault_support {
namespace {

namespace errors = vault::errors;

TEST(CipherDetail, FollowsTheKindNotTheWording) {
    const std::pair<Error, std::string> cases[] = {
        {errors::cipher_refused_decryption(), "Decryption error: aead::Error"},
        {errors::cipher_refused_encryption(), "Encryption error: aead::Error"},
        {make_error("Decryption error: the cipher refused the data"),
         "Decryption error: the cipher refused the data"},
        {errors::decryption("the cipher refused the data"), "Decryption error: the cipher refused the data"},
        {errors::encryption("the cipher refused the data"), "Encryption error: the cipher refused the data"},
        {errors::locked(), "Vault is locked"},
    };
    for (const auto& [in, out] : cases) {
        const Error shown = with_cipher_detail(in);
        EXPECT_EQ(shown.message, out) << in.message;
        EXPECT_EQ(shown.kind, in.kind) << in.message;
    }
}

}  // namespace
}  // namespace quorv::ipc::vault_support
