// Release signatures: what verifies, what does not, and the version a signature names.
#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include "crypto/encoding.hpp"
#include "test_signer.hpp"
#include "update/updater.hpp"

namespace quorv::update {
namespace {

using update_test::bytes_of;
using update_test::TestSigner;

// Two key pairs are made so that each refusal below differs from the accepted case in one respect:
// the data, the trusted comment, the key, or the key behind a matching id.
TEST(Minisign, SignaturesVerifyOnlyForTheirDataCommentAndKey) {
    TestSigner signer, other;
    auto key = read_public_key(signer.public_key());
    ASSERT_TRUE(key.ok()) << key.message();
    const std::string data = "release bytes";
    // With true the signer signs the 64-byte BLAKE2b digest and marks the line "ED"; with false it
    // signs the data itself and marks it "Ed". The reader has to recover the mode from those
    // letters, because verification must feed the same bytes to the key.
    for (bool prehashed : {true, false}) {
        auto signature = read_signature(signer.sign(bytes_of(data), "timestamp:1\tversion:0.9.1", prehashed));
        ASSERT_TRUE(signature.ok()) << signature.message();
        EXPECT_EQ(signature->prehashed, prehashed);
        EXPECT_TRUE(verify_signature(*key, *signature, bytes_of(data)).ok());

        // Same length as the signed text with only the last byte changed, so the signature check
        // itself must notice it, not a length comparison.
        auto wrong_data = verify_signature(*key, *signature, bytes_of("release bytez"));
        EXPECT_EQ(wrong_data.message(), "The update's signature does not match the downloaded file.");

        // The data and its signature stay intact here, so only the second signature, which covers
        // the first signature plus the comment, can fail. That one matters because the signed
        // version is read from the comment.
        auto changed_comment = *signature;
        changed_comment.trusted_comment = "timestamp:1\tversion:9.9.9";
        EXPECT_EQ(verify_signature(*key, changed_comment, bytes_of(data)).message(),
                  "The update signature's trusted comment does not match its signature.");

        // The other signer drew its own random key id, so this signature is refused with the
        // message about a different key.
        auto foreign = read_signature(other.sign(bytes_of(data), "version:0.9.1", prehashed));
        ASSERT_TRUE(foreign.ok());
        EXPECT_EQ(verify_signature(*key, *foreign, bytes_of(data)).message(),
                  "The update was signed with a different key than the one this build trusts.");
        // The same key id does not help a signature made by another key.
        foreign->key_id = key->key_id;
        // With the ids made equal, the Ed25519 check has to refuse. The id only tells which key
        // was meant and proves nothing.
        EXPECT_FALSE(verify_signature(*key, *foreign, bytes_of(data)).ok());
    }
}

TEST(Minisign, MalformedFilesAreRefused) {
    TestSigner signer;
    auto encode = [](std::string_view text) { return crypto::base64_encode(bytes_of(text)); };
    for (const std::string& text :
         {std::string("not base64!"), encode("just one line\n"), encode("untrusted comment: x\nRWQ=\n")}) {
        EXPECT_FALSE(read_public_key(text).ok()) << text;
        EXPECT_FALSE(read_signature(text).ok()) << text;
    }
    // A public key is not a signature and the other way round.
    EXPECT_FALSE(read_signature(signer.public_key()).ok());
    // The two kinds differ in line count and in the length of the encoded line, so neither reader
    // may accept the other's file.
    EXPECT_FALSE(read_public_key(signer.sign(bytes_of("x"), "c")).ok());
}

// Fields may be parted by a tab or a space, and the value is returned as written, with a leading
// "v" kept. The name must start the field, so "subversion:1.0.0" gives nothing, and the value must
// follow the colon directly, so "version: 0.9.1" gives nothing either.
TEST(Minisign, TheSignedVersionIsAFieldOfTheTrustedComment) {
    TestSigner signer;
    const struct {
        const char* comment;
        std::optional<std::string> version;
    } cases[] = {
        {"timestamp:1700000000\tfile:quorv.AppImage\tversion:0.9.1", "0.9.1"},
        {"version:v1.0.0 file:x", "v1.0.0"},
        {"timestamp:1700000000\tfile:quorv.AppImage", std::nullopt},
        {"version: 0.9.1", std::nullopt},
        {"subversion:1.0.0", std::nullopt},
    };
    for (const auto& c : cases) {
        auto signature = read_signature(signer.sign(bytes_of("x"), c.comment));
        ASSERT_TRUE(signature.ok());
        EXPECT_EQ(signed_version(*signature), c.version) << c.comment;
    }
}

// A leading "v" is dropped from the offered version, and a release equal to or older than the
// running one is no offer but no error either. Once `platforms` is present its linux-x86_64 entry
// alone counts: a signature at the top level does not fill in for one missing there.
TEST(ReleaseFeed, OffersOnlyNewerReleasesWithAnAddressAndASignature) {
    const struct {
        const char* feed;
        const char* running;
        std::optional<std::string> version_or_error;  // version of the offer, or "!" + error
        bool offered;
    } cases[] = {
        {R"({"version":"v0.9.1","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{"linux-x86_64":{"url":"https://h/q","signature":"s"}}})",
         "0.8.7", "0.9.1", true},
        {R"({"version":"0.9.1","url":"https://h/q","signature":"s"})", "0.8.7", "0.9.1", true},
        {R"({"version":"0.8.7","url":"https://h/q","signature":"s"})", "0.8.7", std::nullopt, false},
        {R"({"version":"0.8.6","url":"https://h/q","signature":"s"})", "0.8.7", std::nullopt, false},
        {R"({"version":"0.9.0-rc.1","url":"https://h/q","signature":"s"})", "0.9.0", std::nullopt, false},
        {R"({"version":"0.9.1","url":"https://h/q"})", "0.8.7",
         "!the `signature` field was not set on the updater response", false},
        {R"({"version":"0.9.1","signature":"s"})", "0.8.7",
         "!the `url` field was not set on the updater response", false},
        {R"({"version":"0.9.1","platforms":{"linux-x86_64":{"url":"https://h/q"}},"signature":"s"})", "0.8.7",
         "!the `signature` field was not set on the updater response", false},
        {R"({"version":"0.9.1","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})", "0.8.7",
         "!The update feed offers no release for linux-x86_64.", false},
        {R"({"version":"latest"})", "0.8.7", "!The update feed's version latest is not a semantic version.",
         false},
        {"[]", "0.8.7", "!The update feed is not a JSON object.", false},
    };
    for (const auto& c : cases) {
        auto r = read_release_feed(c.feed, c.running);
        // No version starts with "!", so one column can hold both kinds of expectation. The loop
        // moves on afterwards because a failed result has no offer to look into.
        if (c.version_or_error && c.version_or_error->starts_with("!")) {
            ASSERT_FALSE(r.ok()) << c.feed;
            EXPECT_EQ(r.message(), c.version_or_error->substr(1));
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.feed << ": " << r.message();
        // Success with an empty optional means there is nothing newer, which callers must tell
        // apart from a failed read.
        ASSERT_EQ(r->has_value(), c.offered) << c.feed;
        if (c.offered) {
            EXPECT_EQ((*r)->version, *c.version_or_error);
        }
    }
}

TEST(ReleaseFeed, TheCheckReplyCarriesTheFeed) {
    auto r =
        read_release_feed(R"({"version":"v0.9.1","notes":"n","url":"https://h/q","signature":"s"})", "0.8.7");
    ASSERT_TRUE(r.ok() && r->has_value());
    // The number 7 is passed in by the caller and comes back as `rid`. The stripped version sits
    // beside the untouched feed, which still says "v0.9.1", and the absent `pub_date` becomes a
    // null date.
    EXPECT_EQ(to_json(**r, 7),
              R"({"rid":7,"currentVersion":"0.8.7","version":"0.9.1","date":null,"body":"n",)"
              R"("rawJson":{"version":"v0.9.1","notes":"n","url":"https://h/q","signature":"s"}})");
}

TEST(VerifyRelease, TheSignatureMustNameTheAnnouncedVersion) {
    TestSigner signer;
    const std::string artefact = "the release";
    // The last value is `require_signed_version`; it is on until the test switches it off further
    // down.
    UpdaterSettings settings{{"https://h/latest.json"}, signer.public_key(), true};
    // Each offer is signed over the same artefact with the trusted key, so the outcome depends on
    // the versions alone.
    auto offer_signed = [&](std::string_view comment) {
        ReleaseOffer offer;
        offer.current_version = "0.8.7";
        offer.version = "0.9.1";
        offer.url = "https://h/q";
        offer.signature = signer.sign(bytes_of(artefact), comment);
        return offer;
    };
    EXPECT_TRUE(
        verify_release(offer_signed("timestamp:1\tversion:0.9.1"), bytes_of(artefact), settings).ok());
    // The "v" is ignored in the comparison: "v0.9.1" in the comment matches an announced "0.9.1".
    EXPECT_TRUE(verify_release(offer_signed("version:v0.9.1"), bytes_of(artefact), settings).ok());
    EXPECT_EQ(verify_release(offer_signed("timestamp:1"), bytes_of(artefact), settings).message(),
              "The update signature does not specify the version it was signed for, which "
              "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
              "`requireSignedVersion`.");
    EXPECT_EQ(verify_release(offer_signed("version:0.9.0"), bytes_of(artefact), settings).message(),
              "The update was signed for version 0.9.0 but the update endpoint announced version 0.9.1. "
              "The endpoint response may have been tampered with to force installing a different release.");
    settings.require_signed_version = false;
    EXPECT_TRUE(verify_release(offer_signed("timestamp:1"), bytes_of(artefact), settings).ok());

    // Comment and offer agree on 0.8.0, so the match between them cannot be what refuses this.
    // verify_release compares the offer with the running 0.8.7 itself, even though the feed reader
    // already filters older releases.
    auto downgrade = offer_signed("version:0.8.0");
    downgrade.version = "0.8.0";
    EXPECT_EQ(verify_release(downgrade, bytes_of(artefact), settings).message(),
              "The update 0.8.0 is not newer than the running version 0.8.7.");
}

}  // namespace
}  // namespace quorv::update
