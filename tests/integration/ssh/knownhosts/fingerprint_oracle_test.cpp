// Fingerprints (SHA-256 and MD5) and randomart pictures, byte for byte against "ssh-keygen -l"
// and "ssh-keygen -lv" for every key kind ssh-keygen makes here, and for a certificate.
#include <gtest/gtest.h>

#include <sstream>

#include "keygen.hpp"
#include "ssh/knownhosts/fingerprint.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::knownhosts::oracle {
namespace {

struct KeySpec {
    const char* name;
    const char* type;
    int bits;
};

// The order matters: files_ is filled in this order and the certificate test takes ecdsa384 by its
// index, 3. A new row belongs after it, or that index has to change.
const KeySpec kKeys[] = {
    {"rsa2048", "rsa", 2048},   {"rsa3072", "rsa", 3072},   {"ecdsa256", "ecdsa", 256},
    {"ecdsa384", "ecdsa", 384}, {"ecdsa521", "ecdsa", 521}, {"ed25519", "ed25519", 0},
};

// "ssh-keygen -l[v] -E hash -f file": the fingerprint (second word of the first line) and the
// picture (the lines after it, without the final line feed).
struct KeygenView {
    std::string fingerprint;
    std::string picture;
};

// A failed run is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value; the caller's comparisons still run on whatever was printed.
KeygenView keygen_view(const std::filesystem::path& file, const std::string& hash) {
    auto r = keygen({"-lv", "-E", hash, "-f", file.string()});
    EXPECT_EQ(r.status, 0) << r.output;
    std::istringstream in(r.output);
    std::string first;
    std::getline(in, first);
    KeygenView view;
    std::istringstream words(first);
    std::string bits;
    words >> bits >> view.fingerprint;
    std::string line;
    while (std::getline(in, line)) {
        // The line feed goes before each line but the first, so the joined picture has none at its
        // end.
        if (!view.picture.empty()) view.picture += '\n';
        view.picture += line;
    }
    return view;
}

class FingerprintOracle : public ::testing::Test {
  protected:
    // Runs once for the whole suite, since making the RSA keys is slow. The tests share the files
    // and must not change them.
    static void SetUpTestSuite() {
        home_ = new quorv::test::TempHome;
        for (const auto& k : kKeys) files_.push_back(make_key(home_->root(), k.name, k.type, k.bits));
        auto ca = make_key(home_->root(), "ca", "ed25519");
        auto r = keygen({"-q", "-s", (home_->root() / "ca").string(), "-I", "host id", "-h", "-n",
                         "web1.test", (home_->root() / "ecdsa384.pub").string()});
        ASSERT_EQ(r.status, 0) << r.output;
        // The certificate has to be added last, because the tests find it with files_.back(). The
        // CA key is left out of files_.
        files_.push_back(read_public_file(home_->root() / "ecdsa384-cert.pub"));
    }
    static void TearDownTestSuite() {
        // Emptying the static list lets a repeated run of the suite, as with --gtest_repeat, start
        // from nothing instead of adding to old entries.
        files_.clear();
        delete home_;
    }

    static inline quorv::test::TempHome* home_ = nullptr;
    static inline std::vector<PublicFile> files_;
};

TEST_F(FingerprintOracle, Sha256FingerprintsAndPicturesEqualSshKeygens) {
    // Six keys and one certificate make 7. A setup that stopped early would leave fewer, and the
    // loop alone would pass over the gap.
    ASSERT_EQ(files_.size(), std::size(kKeys) + 1);
    for (const auto& file : files_) {
        SCOPED_TRACE(file.path.filename().string());
        const auto expected = keygen_view(file.path, "sha256");
        EXPECT_EQ(key_fingerprint(file.blob, "sha256"), expected.fingerprint);
        EXPECT_EQ(key_fingerprint(file.blob, "SHA512"), expected.fingerprint) << "any other name is SHA-256";
        EXPECT_EQ(fingerprint_randomart(file.type, false, 0, file.blob, ""), expected.picture);
    }
}

TEST_F(FingerprintOracle, Md5FingerprintsAndPicturesEqualSshKeygens) {
    for (const auto& file : files_) {
        SCOPED_TRACE(file.path.filename().string());
        const auto expected = keygen_view(file.path, "md5");
        EXPECT_EQ(key_fingerprint(file.blob, "MD5"), expected.fingerprint);
        // "MD5" above and "Md5" here must both select MD5. If case mattered, the name would count
        // as unknown and give the SHA-256 result.
        EXPECT_EQ(fingerprint_randomart(file.type, false, 0, file.blob, "Md5"), expected.picture);
    }
}

TEST_F(FingerprintOracle, ACertificateHasItsKeysFingerprintAndPictureBody) {
    const auto& plain = files_[3];  // ecdsa384
    const auto& cert = files_.back();
    ASSERT_EQ(cert.type, "ecdsa-sha2-nistp384-cert-v01@openssh.com");
    EXPECT_EQ(key_fingerprint(cert.blob, "sha256"), key_fingerprint(plain.blob, "sha256"));
    const auto cert_art = fingerprint_randomart(cert.type, false, 0, cert.blob, "sha256");
    const auto plain_art = fingerprint_randomart(plain.type, false, 0, plain.blob, "sha256");
    // The top border names the key type and so differs between the two. The comparison starts at
    // the first line feed and covers all the rest, bottom border included.
    EXPECT_EQ(cert_art.substr(cert_art.find('\n')), plain_art.substr(plain_art.find('\n')));
    // The title fills 16 of the 17 columns between the corners, and the one dash left over goes to
    // its right.
    EXPECT_EQ(cert_art.substr(0, cert_art.find('\n')), "+[ECDSA-CERT 384]-+");
}

}  // namespace
}  // namespace quorv::ssh::knownhosts::oracle
