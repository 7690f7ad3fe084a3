// Revocation lists made by "ssh-keygen -k" (by key, by serial, by serial bitmap, by key id, by
// CA, by fingerprint, a text list) give the verdicts of "ssh-keygen -Q" for plain keys and
// certificates of two CAs.
#include <gtest/gtest.h>

#include "keygen.hpp"
#include "ssh/knownhosts/krl.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::knownhosts::oracle {
namespace {

namespace fs = std::filesystem;
using quorv::test::read_file;
using quorv::test::write_file;

// The suite shares ten subjects: k1 to k4, c1-cert to c5-cert, then ca. Verdicts are collected in
// that order, so each expected list has to keep it.
class KrlOracle : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home_ = new quorv::test::TempHome;
        const fs::path d = dir();
        make_key(d, "ca", "ed25519");
        make_key(d, "ca2", "ecdsa", 256);
        // Only the first row spells out std::tuple; the type of the list is deduced from it and
        // the braced rows after it convert to that type.
        for (auto [name, type, bits] : {std::tuple{"k1", "ed25519", 0},
                                        {"k2", "rsa", 2048},
                                        {"k3", "ecdsa", 384},
                                        {"k4", "ed25519", 0}})
            subjects_.push_back(make_key(d, name, type, bits));
        // certificate name, key, CA, serial, key id
        for (auto [cert, key, ca, serial, id] : {std::tuple{"c1", "k1", "ca", "5", "alpha"},
                                                 {"c2", "k3", "ca", "15", "beta"},
                                                 {"c3", "k2", "ca2", "15", "beta"},
                                                 {"c4", "k4", "ca", "0", "zero"},
                                                 {"c5", "k4", "ca", "102", "gamma"}}) {
            // ssh-keygen names a certificate after its input file. Signing a copy gives
            // c4-cert.pub and c5-cert.pub, where signing k4.pub twice would write k4-cert.pub over
            // itself.
            fs::copy_file(d / (std::string(key) + ".pub"), d / (std::string(cert) + ".pub"));
            auto r =
                keygen({"-q", "-s", (d / ca).string(), "-I", id, "-z", serial, (d / cert).string() + ".pub"});
            ASSERT_EQ(r.status, 0) << r.output;
            subjects_.push_back(read_public_file(d / (std::string(cert) + "-cert.pub")));
        }
        // The CA's own public key is a subject too, so the tests can tell revoking a CA key from
        // revoking some of its certificates. ca2 is not a subject.
        subjects_.push_back(read_public_file(d / "ca.pub"));
    }
    static void TearDownTestSuite() {
        subjects_.clear();
        delete home_;
    }
    static fs::path dir() { return home_->root(); }

    // Makes a KRL with ssh-keygen -k from a revocation list text (or key files) and compares the
    // verdict of every subject.
    void expect_same_verdicts(const std::string& name, std::vector<std::string> args,
                              const std::vector<std::string>& expected_revoked) {
        SCOPED_TRACE(name);
        const fs::path krl = dir() / (name + ".krl");
        // The fixed options go in front, because the caller's arguments end with the key files or
        // the specification that ssh-keygen reads as input.
        args.insert(args.begin(), {"-k", "-f", krl.string()});
        auto made = keygen(args);
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string bytes = read_file(krl);
        std::vector<std::string> revoked;
        for (const auto& subject : subjects_) {
            SCOPED_TRACE(subject.path.filename().string());
            auto q = keygen({"-Q", "-f", krl.string(), subject.path.string()});
            // -Q exits with 0 for a key that is not revoked and 1 for one that is. Any other
            // status is an error and must not pass for a verdict.
            ASSERT_TRUE(q.status == 0 || q.status == 1) << q.output;
            const bool oracle = q.status == 1;
            auto ours = check_revoked_keys(as_bytes(bytes), subject.type, subject.blob);
            // The result holds either a verdict or an error text. The std::get for the message
            // runs only when the assertion fails, and so only when the text is there.
            ASSERT_TRUE(std::holds_alternative<bool>(ours)) << std::get<std::string>(ours);
            EXPECT_EQ(std::get<bool>(ours), oracle);
            // stem() drops just the last extension, so c3-cert.pub is listed as "c3-cert".
            if (oracle) revoked.push_back(subject.path.stem().string());
        }
        EXPECT_EQ(revoked, expected_revoked) << "the oracle's own verdicts, so each case tests what it says";
    }

    fs::path spec(const std::string& name, const std::string& text) {
        write_file(dir() / name, text);
        return dir() / name;
    }

    static inline quorv::test::TempHome* home_ = nullptr;
    static inline std::vector<PublicFile> subjects_;
};

// Revoking a plain key also revokes certificates made for it: c3 certifies k2, so both are listed
// though c3 is not named.
TEST_F(KrlOracle, ByKey) {
    expect_same_verdicts("by-key", {(dir() / "k2.pub").string()}, {"k2", "c3-cert"});
}

// Serials count per CA. The range 10-20 takes c2 with serial 15 but not c3, which has the same
// serial from ca2; 102 takes c5.
TEST_F(KrlOracle, BySerialRangeAndList) {
    expect_same_verdicts(
        "by-serial", {"-s", (dir() / "ca.pub").string(), spec("s1", "serial: 10-20\nserial: 102\n").string()},
        {"c2-cert", "c5-cert"});
}

TEST_F(KrlOracle, BySerialBitmap) {
    std::string text;
    // Gives the 26 even serials from 90 to 140, with no two adjacent. Of the certificates from ca,
    // with serials 5, 15, 0 and 102, just c5 is hit.
    for (int s = 90; s <= 140; s += 2) text += "serial: " + std::to_string(s) + "\n";
    expect_same_verdicts("by-bitmap", {"-s", (dir() / "ca.pub").string(), spec("s2", text).string()},
                         {"c5-cert"});
}

// c4 has serial 0, and its key id "zero" still revokes it.
TEST_F(KrlOracle, ByKeyId) {
    expect_same_verdicts("by-id",
                         {"-s", (dir() / "ca.pub").string(), spec("s3", "id: alpha\nid: zero\n").string()},
                         {"c1-cert", "c4-cert"});
}

// c2 and c3 share the key id "beta" and serial 15, so the CA alone decides: with ca2 given, c2
// stays valid.
TEST_F(KrlOracle, ByKeyIdOfTheOtherCa) {
    expect_same_verdicts("by-id-ca2", {"-s", (dir() / "ca2.pub").string(), spec("s4", "id: beta\n").string()},
                         {"c3-cert"});
}

// The CA key is listed as an ordinary key here, without -s. That revokes the key itself and the
// four certificates it signed, but not c3 from ca2.
TEST_F(KrlOracle, ByCa) {
    expect_same_verdicts("by-ca", {(dir() / "ca.pub").string()},
                         {"c1-cert", "c2-cert", "c4-cert", "c5-cert", "ca"});
}

TEST_F(KrlOracle, ByFingerprintsAndKeys) {
    auto fp = keygen({"-l", "-f", (dir() / "k3.pub").string()});
    ASSERT_EQ(fp.status, 0);
    // Skips the bit count and takes 50 characters: 7 for "SHA256:" and 43 for a 32-byte digest in
    // base64 without padding.
    const std::string sha256 = fp.output.substr(fp.output.find(' ') + 1, 50);
    const std::string text =
        "hash: " + sha256 + "\nsha1: " + read_file(dir() / "k1.pub") + "key: " + read_file(dir() / "k4.pub");
    // Each form also reaches the certificates of its key: the hash of k3 takes c2, the sha1 of k1
    // takes c1, and k4 takes c4 and c5. k2, c3 and ca stay valid.
    expect_same_verdicts("by-hash", {spec("s5", text).string()},
                         {"k1", "k3", "k4", "c1-cert", "c2-cert", "c4-cert", "c5-cert"});
}

TEST_F(KrlOracle, ATextListRevokesByPlainKeyAndByCa) {
    // ssh-keygen -Q reads only KRLs; sshd's reading of a key list is the rule: a listed key or
    // certificate revokes its plain key, a listed CA key every certificate it signed.
    const std::string text =
        "# revoked\n\n" + read_file(dir() / "c3-cert.pub") + "\t" + read_file(dir() / "ca.pub");
    std::vector<std::string> revoked;
    for (const auto& subject : subjects_) {
        auto ours = check_revoked_keys(as_bytes(text), subject.type, subject.blob);
        ASSERT_TRUE(std::holds_alternative<bool>(ours)) << std::get<std::string>(ours);
        if (std::get<bool>(ours)) revoked.push_back(subject.path.stem().string());
    }
    // Listing c3's certificate revokes k2, the key inside it, as well as c3. The comment, the
    // blank line and the tab before the CA key must not disturb the reading.
    EXPECT_EQ(revoked,
              (std::vector<std::string>{"k2", "c1-cert", "c2-cert", "c3-cert", "c4-cert", "c5-cert", "ca"}));
}

TEST_F(KrlOracle, ADamagedListRefusesEveryKey) {
    auto made = keygen({"-k", "-f", (dir() / "whole.krl").string(), (dir() / "k2.pub").string()});
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string bytes = read_file(dir() / "whole.krl");
    const std::string cut = bytes.substr(0, bytes.size() - 3);
    // The comma operator writes cut.krl first and then yields its path, so the file exists before
    // ssh-keygen starts.
    auto q = keygen({"-Q", "-f", (write_file(dir() / "cut.krl", cut), dir() / "cut.krl").string(),
                     (dir() / "k1.pub").string()});
    // The list names k2 and the query is for k1, so a non-zero status here comes from the damage
    // and not from a revocation.
    EXPECT_NE(q.status, 0) << "ssh-keygen refuses it too";
    auto ours = check_revoked_keys(as_bytes(cut), subjects_[0].type, subjects_[0].blob);
    // Damage has to come back as an error text. A plain false would let a key through on a list
    // that could not be read to its end.
    ASSERT_TRUE(std::holds_alternative<std::string>(ours));
    EXPECT_EQ(std::get<std::string>(ours), "truncated KRL section");
}

}  // namespace
}  // namespace quorv::ssh::knownhosts::oracle
