// The stored form of an imported SSH key: what the reader takes and refuses, and the writer's form.
#include "ssh/flow/stored_key.hpp"

#include <gtest/gtest.h>

namespace quorv::ssh::flow {
namespace {

// A null member reads the same as an absent one, members may come in any order, and white space
// around the value is ignored. The array form goes by position: private key, passphrase, public
// key.
TEST(StoredSshKey, TheReaderTakesEveryFormTheStoreMayHold) {
    const std::pair<std::string, StoredSshKey> cases[] = {
        {R"({"privateKey":"K"})", {"K", std::nullopt, std::nullopt}},
        {R"({"privateKey":"K","passphrase":"p","publicKey":"ssh-ed25519 AAA c"})",
         {"K", "p", "ssh-ed25519 AAA c"}},
        {R"({"publicKey":"pub","privateKey":"K","passphrase":"p"})", {"K", "p", "pub"}},
        {R"({"privateKey":"K","passphrase":null,"publicKey":null})", {"K", std::nullopt, std::nullopt}},
        {R"({"privateKey":"K","comment":"unknown members are skipped","n":[1,{"a":2}]})",
         {"K", std::nullopt, std::nullopt}},
        {R"(["K","p","pub"])", {"K", "p", "pub"}},
        {" \t\r\n{\"privateKey\":\"K\\n\"}\n ", {"K\n", std::nullopt, std::nullopt}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        auto read = decode_stored_ssh_key(text);
        ASSERT_TRUE(read) << read.message();
        EXPECT_EQ(*read, expected);
    }
}

// The private key is the one member that must be present and a string; a null there is refused,
// though null is accepted for the other two.
TEST(StoredSshKey, TheReaderRefusesDamagedRecordsWithTheStoresSentence) {
    const std::string cases[] = {
        R"({"privateKey":"K","privateKey":"L"})",  // repeated member
        R"({"passphrase":"p"})",                   // no private key
        R"({"privateKey":7})",                     // wrong type
        R"({"privateKey":"K","passphrase":5})",
        R"({"privateKey":null})",
        R"({"privateKey":"K"} x)",  // something after the value
        R"(not json)",
        R"()",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        auto read = decode_stored_ssh_key(text);
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.message().starts_with("The stored key could not be read: ")) << read.message();
        // The message must be longer than the fixed sentence, so that the cause of the failure
        // follows it.
        EXPECT_GT(read.message().size(), kStoredKeyUnreadable.size());
    }
}

// The output is compared as text, so the member order is part of what is checked: privateKey,
// passphrase, publicKey.
TEST(StoredSshKey, TheWriterLeavesAbsentAndEmptyMembersOut) {
    EXPECT_EQ(encode_stored_ssh_key({"K", std::nullopt, std::nullopt}), R"({"privateKey":"K"})");
    // An empty passphrase is dropped like an absent one, so it reads back as no passphrase rather
    // than as an empty string.
    EXPECT_EQ(encode_stored_ssh_key({"K", "", std::nullopt}), R"({"privateKey":"K"})");
    EXPECT_EQ(encode_stored_ssh_key({"K\n", "p", "pub"}),
              R"({"privateKey":"K\n","passphrase":"p","publicKey":"pub"})");
    // Line breaks must be escaped and the non-ASCII letter must survive for the record to come
    // back equal.
    StoredSshKey round{"-----BEGIN-----\nabc\n", "pässword", "ssh-ed25519 AAAA x"};
    EXPECT_EQ(*decode_stored_ssh_key(encode_stored_ssh_key(round)), round);
}

}  // namespace
}  // namespace quorv::ssh::flow
