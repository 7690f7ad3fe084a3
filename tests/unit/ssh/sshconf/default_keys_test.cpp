/*
 * Checks which default key files are found in a home folder and how error codes of a security key
 * provider are worded. The key search runs against a temporary folder tree that holds a regular
 * file, links and a folder under key names, while the wording test needs no files.
 */
#include "ssh/sshconf/default_keys.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_home.hpp"

namespace quorv::ssh::sshconf {
namespace {

namespace fs = std::filesystem;

TEST(DefaultKeyFilesTest, OnlyFilesInNameOrder) {
    const test::TempHome temp;  // never the real user's ~/.ssh
    const fs::path home = temp.root() / "home";
    fs::create_directories(home / ".ssh" / "id_rsa");  // a folder of a key's name is not a key
    std::ofstream(home / ".ssh" / "id_ed25519") << "key";
    std::ofstream(home / ".ssh" / "id_ecdsa_target") << "key";
    // A link to a regular file counts and is reported under the link's own name. Its target is
    // left out of the result, because id_ecdsa_target is not a default name.
    fs::create_symlink(home / ".ssh" / "id_ecdsa_target", home / ".ssh" / "id_ecdsa");
    fs::create_symlink(home / ".ssh" / "gone", home / ".ssh" / "id_ed25519_sk");  // dangling
    EXPECT_EQ(find_default_key_files(default_key_file_names(), home),
              (std::vector<fs::path>{home / ".ssh" / "id_ecdsa", home / ".ssh" / "id_ed25519"}));
    // A home without an .ssh folder gives an empty list, not an exception.
    EXPECT_TRUE(find_default_key_files(default_key_file_names(), home / "nowhere").empty());
}

TEST(SkProviderErrorTextTest, EveryCode) {
    EXPECT_EQ(sk_provider_error_text("libsk.so", -1), "provider \"libsk.so\" failure -1");
    EXPECT_EQ(sk_provider_error_text("libsk.so", -5), "provider \"libsk.so\" failure -5");
    EXPECT_EQ(sk_provider_error_text("libsk.so", 7), "provider \"libsk.so\" failure 7");
    EXPECT_EQ(sk_provider_error_text("libsk.so", -2), "provider \"libsk.so\": feature not supported");
    // This code yields no text at all, while a number without wording of its own, such as 7, falls
    // back to the general failure text.
    EXPECT_EQ(sk_provider_error_text("libsk.so", -3), std::nullopt);
    EXPECT_EQ(sk_provider_error_text("anything", -4), "device not found");
}

}  // namespace
}  // namespace quorv::ssh::sshconf
