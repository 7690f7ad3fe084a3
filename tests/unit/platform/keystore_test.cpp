// The in-memory key store the identity tests rely on behaves like the real one.
#include <gtest/gtest.h>

#include "platform/keystore.hpp"

namespace quorv::platform {
namespace {

// The span points into the characters of `s` and copies nothing, so it must not outlive them; the
// string literals passed here last for the whole program.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(MemoryKeyStore, EntriesByServiceAndAccount) {
    MemoryKeyStore store;
    crypto::SecretBytes secret;
    EXPECT_EQ(store.read("s", "a", secret)->kind, KeyStoreError::Kind::no_entry);
    EXPECT_EQ(store.write("s", "a", bytes("one")), std::nullopt);
    EXPECT_EQ(store.write("s", "b", bytes("two")), std::nullopt);
    EXPECT_EQ(store.read("s", "a", secret), std::nullopt);
    EXPECT_EQ(secret.view(), "one");
    EXPECT_EQ(store.remove("s", "a"), std::nullopt);
    // Removing an entry that is already gone also succeeds, so callers need no check beforehand.
    EXPECT_EQ(store.remove("s", "a"), std::nullopt);
    EXPECT_EQ(store.size(), 1u);
}

TEST(MemoryKeyStore, UnavailableAndFailingWrites) {
    MemoryKeyStore store;
    store.set_setup_failure("no bus");
    EXPECT_EQ(store.setup(), "no bus");
    // Setup failure and unavailability are set apart from each other. Unavailability has to be
    // cleared again below, so that the write meets the write failure and reports its detail.
    store.set_unavailable("gone");
    crypto::SecretBytes secret;
    EXPECT_EQ(store.read("s", "a", secret)->kind, KeyStoreError::Kind::unavailable);
    store.set_unavailable(std::nullopt);
    store.set_write_failure("locked");
    EXPECT_EQ(store.write("s", "a", bytes("x"))->detail, "locked");
}

}  // namespace
}  // namespace quorv::platform
