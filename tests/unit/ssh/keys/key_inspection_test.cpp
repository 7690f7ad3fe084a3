// What the key picker is told of a path: the kind of file, the private key beside a ".pub", and the
// private keys of its folder, with the bounds of the folder scan.
#include <gtest/gtest.h>

#include <cstdlib>

#include "key_tools.hpp"
#include "ssh/keys/key_sniff.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::keys {
namespace {

namespace fs = std::filesystem;
using quorv::test::write_file;

const std::string kPem = "-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\n";

std::vector<std::string> names(const std::vector<PrivateKeyCandidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.file_name);
    return out;
}

TEST(KeyInspection, AFolderOfFifteenKeysGivesTwelveSortedByName) {
    quorv::test::TempHome home;
    const fs::path dir = home.root() / "many";
    for (int i = 0; i < 15; ++i)
        write_file(dir / ("k" + std::string(i < 10 ? "0" : "") + std::to_string(i)), kPem);
    // Never offered, whatever they hold.
    for (const char* name :
         {"config", "authorized_keys", "known_hosts.old", "x.ppk", "y.PUB", "z.crt", "w.csr"})
        write_file(dir / name, kPem);
    const auto found = inspect_key_file(dir / "absent");
    EXPECT_EQ(found.kind, KeyFileKind::not_found);
    ASSERT_EQ(found.siblings.size(), 12u);
    EXPECT_TRUE(std::is_sorted(found.siblings.begin(), found.siblings.end(),
                               [](const auto& a, const auto& b) { return a.file_name < b.file_name; }));
    for (const auto& c : found.siblings) {
        EXPECT_TRUE(c.file_name.starts_with("k")) << c.file_name;
        EXPECT_EQ(c.algo, "ecdsa");
    }
}

TEST(KeyInspection, OnlyALowerCasePubSuffixPointsAtThePrivateKey) {
    quorv::test::TempHome home;
    const fs::path dir = home.root() / "k";
    fs::create_directories(dir);
    ssh::keys::test::run("ssh-keygen -q -t ed25519 -N '' -C me -f " + ssh::keys::test::quoted(dir / "id"));
    write_file(dir / "other", kPem);
    fs::copy_file(dir / "id.pub", dir / "ID.PUB");

    const auto pub = inspect_key_file(dir / "id.pub");
    EXPECT_EQ(pub.kind, KeyFileKind::public_key);
    EXPECT_EQ(pub.comment, "me");
    ASSERT_TRUE(pub.suggestion);
    EXPECT_EQ(pub.suggestion->path, dir / "id");
    EXPECT_EQ(pub.suggestion->algo, std::nullopt);
    EXPECT_EQ(names(pub.siblings), std::vector<std::string>{"other"});

    const auto upper = inspect_key_file(dir / "ID.PUB");
    EXPECT_EQ(upper.kind, KeyFileKind::public_key);
    EXPECT_FALSE(upper.suggestion);
    EXPECT_EQ(names(upper.siblings), (std::vector<std::string>{"id", "other"}));

    // A folder is read as an empty text.
    EXPECT_EQ(inspect_key_file(dir).kind, KeyFileKind::not_a_key);
}

TEST(KeyInspection, TildeStandsForTheHomeFolderOnlyAlone) {
    quorv::test::TempHome home;
    const fs::path h = std::getenv("HOME");
    EXPECT_EQ(expand_tilde("  ~/.ssh/id \t"), h / ".ssh/id");
    EXPECT_EQ(expand_tilde("\u00a0~\u3000"), h);
    EXPECT_EQ(expand_tilde("~\\keys"), h / "keys");
    EXPECT_EQ(expand_tilde(" ~bob/.ssh/id "), fs::path("~bob/.ssh/id"));
    EXPECT_EQ(expand_tilde("/abs/~/x"), fs::path("/abs/~/x"));
}

}  // namespace
}  // namespace quorv::ssh::keys
