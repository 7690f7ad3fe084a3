// The comparison of host keys with SSHFP records, against the records ssh-keygen -r publishes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "ssh/dnsfp/dnsfp.hpp"
#include "zone_server.hpp"

namespace quorv::ssh::dnsfp::test {
namespace {

using testpeers::KeyPair;

// Expected verdicts for calls that pass secure as true. The field repeats that argument, so a test
// that passes false has to spell out its own verdict.
constexpr SshfpVerdict kMatch{.found = SshfpFound::found, .matched = true, .secure = true};
constexpr SshfpVerdict kNoMatch{.found = SshfpFound::found, .matched = false, .secure = true};
constexpr SshfpVerdict kUnusable{.found = SshfpFound::unusable, .matched = false, .secure = true};
constexpr SshfpVerdict kNone{.found = SshfpFound::none, .matched = false, .secure = true};

// Without extra options the shared make_key does the work; with them, such as "-b 2048",
// ssh-keygen is run here. The name must be new in dir, because ssh-keygen asks before it
// overwrites a key file.
KeyPair make(const testpeers::TempDir& dir, const std::string& name, const std::string& type,
             const std::vector<std::string>& extra = {}) {
    if (extra.empty()) return testpeers::make_key(dir.path(), name, type, "");
    auto argv = std::vector<std::string>{"ssh-keygen", "-q", "-t", type,
                                         "-N",         "",   "-f", (dir.path() / name).string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto r = testpeers::run(argv);
    if (r.status != 0) throw std::runtime_error(r.output);
    KeyPair key;
    key.private_key = dir.path() / name;
    key.public_key = dir.path() / (name + ".pub");
    auto line = testpeers::run({"cat", key.public_key.string()});
    key.public_line = line.output;
    return key;
}

// The tests rely on the order ssh-keygen prints: index 0 is the SHA-1 record, index 1 the SHA-256
// one.
std::vector<SshfpRecord> records_of(const KeyPair& key) {
    return parse_sshfp_lines(sshfp_lines("host", key));
}

// Encodes an SSH wire string: a four-byte big-endian length, then the bytes. Only the lowest
// length byte is filled in, so text must stay under 256 bytes. "ssh:" becomes 0 0 0 4 followed by
// its four characters.
std::string ssh_string(std::string_view text) {
    std::string out{'\0', '\0', '\0', static_cast<char>(text.size())};
    out.append(text);
    return out;
}

class SshfpCompare : public ::testing::Test {
  protected:
    testpeers::TempDir dir{"quorv-sshfp"};
};

TEST_F(SshfpCompare, EveryComparableKeyTypeMatchesItsOwnPublishedRecords) {
    struct Case {
        std::string type;
        std::vector<std::string> extra;
        std::uint8_t algorithm;
    };
    const std::vector<Case> cases{{"rsa", {"-b", "2048"}, 1},
                                  {"ecdsa", {"-b", "256"}, 3},
                                  {"ecdsa", {"-b", "384"}, 3},
                                  {"ecdsa", {"-b", "521"}, 3},
                                  {"ed25519", {}, 4}};
    // Gives each key a file of its own, k0 to k4; the three ecdsa cases would collide if the type
    // were the name.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + (c.extra.empty() ? "" : c.extra.back()));
        const KeyPair key = make(dir, "k" + std::to_string(n++), c.type, c.extra);
        const auto records = records_of(key);
        ASSERT_EQ(records.size(), 2u);  // SHA-1 and SHA-256
        EXPECT_EQ(records[0].algorithm, c.algorithm);
        // The secure flag must come back as it was passed and must not change the match itself.
        for (bool secure : {true, false}) {
            EXPECT_EQ(verify_sshfp(key_blob(key), records, secure),
                      (SshfpVerdict{.found = SshfpFound::found, .matched = true, .secure = secure}));
        }
        // Each digest alone is enough.
        EXPECT_EQ(verify_sshfp(key_blob(key), std::vector{records[0]}, true), kMatch);
        EXPECT_EQ(verify_sshfp(key_blob(key), std::vector{records[1]}, true), kMatch);
    }
}

TEST_F(SshfpCompare, RecordsOfOtherKeysAndTheirMixtures) {
    const KeyPair ed = make(dir, "ed", "ed25519");
    const KeyPair other_ed = make(dir, "ed2", "ed25519");
    const KeyPair rsa = make(dir, "rsa", "rsa", {"-b", "2048"});
    const auto mine = records_of(ed);
    const auto theirs = records_of(other_ed);
    const auto rsa_records = records_of(rsa);
    // The first list is taken by value, so the record lists the later checks use stay as they
    // were.
    auto concat = [](std::vector<SshfpRecord> a, const std::vector<SshfpRecord>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto blob = key_blob(ed);

    // No records at all.
    EXPECT_EQ(verify_sshfp(blob, {}, true), kNone);
    // Records of another Ed25519 key: compared and different.
    EXPECT_EQ(verify_sshfp(blob, theirs, true), kNoMatch);
    // One right and one wrong digest of the same algorithm and type: no match.
    EXPECT_EQ(verify_sshfp(blob, std::vector{mine[1], theirs[1]}, true), kNoMatch);
    // The digest types differ here: a wrong SHA-1 record stands before the right SHA-256 one. The
    // right digest does not outweigh the wrong one; every comparable record has to agree.
    EXPECT_EQ(verify_sshfp(blob, std::vector{theirs[0], mine[1]}, true), kNoMatch);
    // Records of another algorithm count neither way.
    EXPECT_EQ(verify_sshfp(blob, concat(rsa_records, mine), true), kMatch);
    // With only RSA records there is nothing to compare with an Ed25519 key. The answer is still
    // "found" without a match, not "none", since records do exist.
    EXPECT_EQ(verify_sshfp(blob, rsa_records, true), kNoMatch);
    // A SHA-1 record with a 32-byte fingerprint is ignored, not a failure.
    SshfpRecord long_sha1 = mine[1];
    // mine[1] carries a 32-byte SHA-256 digest; relabelled as type 1 it has the wrong length, as
    // SHA-1 gives 20 bytes.
    long_sha1.fingerprint_type = 1;
    EXPECT_EQ(verify_sshfp(blob, std::vector{long_sha1, mine[1]}, true), kMatch);
    // Once the ill-sized record is ignored no comparison is left, which gives "found" without a
    // match rather than "unusable".
    EXPECT_EQ(verify_sshfp(blob, std::vector{long_sha1}, true), kNoMatch);
}

TEST_F(SshfpCompare, AnUnknownFingerprintTypeAnywhereSpoilsTheAnswer) {
    const KeyPair ed = make(dir, "ed", "ed25519");
    const auto mine = records_of(ed);
    // Both altered records keep the key's own digest and algorithm, so the changed type number
    // alone accounts for the verdict.
    SshfpRecord type3 = mine[1];
    type3.fingerprint_type = 3;
    SshfpRecord type0 = mine[0];
    type0.fingerprint_type = 0;
    const auto blob = key_blob(ed);
    // Two records that match on their own do not rescue the answer once a third has type 3.
    EXPECT_EQ(verify_sshfp(blob, std::vector{mine[0], mine[1], type3}, true), kUnusable);
    EXPECT_EQ(verify_sshfp(blob, std::vector{type3, mine[1]}, false),
              (SshfpVerdict{.found = SshfpFound::unusable, .matched = false, .secure = false}));
    EXPECT_EQ(verify_sshfp(blob, std::vector{type0}, true), kUnusable);
    // Even when the odd record names another algorithm.
    type3.algorithm = 1;
    // Algorithm 1 is RSA while the key is Ed25519. The test above shows RSA records with known
    // types being passed over, so the fingerprint type has to count before records are filtered by
    // algorithm.
    EXPECT_EQ(verify_sshfp(blob, std::vector{mine[1], type3}, true), kUnusable);
}

TEST_F(SshfpCompare, KeysWithoutAnSshfpAlgorithmCannotBeCompared) {
    const KeyPair ed = make(dir, "ed", "ed25519");
    const auto records = records_of(ed);
    // A security-key Ed25519 key: the Ed25519 point, then the application.
    const auto plain = key_blob(ed);
    // The plain blob starts with a 4-byte length and the 11 characters of "ssh-ed25519". Skipping
    // those 15 bytes leaves the point with its own length prefix, ready to follow the new type
    // name.
    const std::string sk_text = ssh_string("sk-ssh-ed25519@openssh.com") +
                                std::string(plain.begin() + 4 + 11, plain.end()) + ssh_string("ssh:");
    const std::vector<std::uint8_t> sk(sk_text.begin(), sk_text.end());
    // A DSA key as ssh-keygen makes it (where it still does).
    std::vector<std::vector<std::uint8_t>> blobs{sk};
    // An ssh-keygen without DSA support exits with an error; the DSA blob is then left out and the
    // other blobs are still checked.
    if (testpeers::run({"ssh-keygen", "-q", "-t", "dsa", "-N", "", "-f", (dir.path() / "dsa").string()})
            .status == 0) {
        KeyPair dsa;
        dsa.public_key = dir.path() / "dsa.pub";
        dsa.public_line = testpeers::run({"cat", dsa.public_key.string()}).output;
        blobs.push_back(key_blob(dsa));
    }
    // An Ed25519 certificate is not the plain key.
    auto cert = testpeers::run(
        {"ssh-keygen", "-q", "-s", ed.private_key.string(), "-I", "id", "-h", ed.public_key.string()});
    // The key signs its own public half as a host certificate, which ssh-keygen writes beside
    // ed.pub as ed-cert.pub.
    ASSERT_EQ(cert.status, 0) << cert.output;
    KeyPair certificate;
    certificate.public_line = testpeers::run({"cat", (dir.path() / "ed-cert.pub").string()}).output;
    blobs.push_back(key_blob(certificate));

    for (const auto& blob : blobs) {
        // The records are those of the plain Ed25519 key, so for the security key and the
        // certificate this also shows that sharing the point is not enough.
        EXPECT_EQ(verify_sshfp(blob, records, true), kUnusable);
        // For a well-formed key of an unsupported type, the lack of records decides first: "none",
        // not "unusable".
        EXPECT_EQ(verify_sshfp(blob, {}, true), kNone);
    }
}

TEST_F(SshfpCompare, AKeyThatCouldNotBeEncodedIsUnusableEvenWithoutRecords) {
    EXPECT_EQ(verify_sshfp({}, {}, true), kUnusable);
    // The length prefix announces 11 bytes but only 3 follow, so not even the key type can be
    // read.
    const std::vector<std::uint8_t> truncated{0, 0, 0, 11, 's', 's', 'h'};
    EXPECT_EQ(verify_sshfp(truncated, {}, true), kUnusable);
}

}  // namespace
}  // namespace quorv::ssh::dnsfp::test
