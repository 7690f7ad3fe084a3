// The record envelope: the stored JSON of a wrapped key, and every way a stored record can fail
// to open.
#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/aead.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/random.hpp"
#include "crypto/x25519.hpp"
#include "records/records.hpp"
#include "support.hpp"
#include "vault/envelope.hpp"

namespace quorv::vault::testing {
namespace {

// Checks how a record is sealed under a data key of its own, how that data key is wrapped under a
// master key and stored as JSON, and how keys pass between two identities. The JSON tests call the
// writer and reader alone. The record tests go through Stored, which seals a payload, keeps the
// three stored parts, and lets a test damage one of them before opening. The key exchange tests
// wrap with one side's secret and the other side's public key, then open from the opposite side.
// Refusals are matched by message, because the message shows which step stopped the opening.
crypto::Shielded key_of(const std::array<std::uint8_t, 32>& bytes) {
    return crypto::Shielded::from_key_bytes(bytes);
}

// Fills from the random source on each call, so two keys in one test differ and a wrong-key case
// is really wrong.
std::array<std::uint8_t, 32> random32() {
    std::array<std::uint8_t, 32> k{};
    crypto::fill_random(k);
    return k;
}

// Builds the JSON array text by hand instead of using the writer under test: numbers(3, 7) gives
// [7,7,7] and numbers(0, 7) gives []. The value is an int so that entries such as 256, which no
// byte can hold, can be written too.
std::string numbers(std::size_t n, int value) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(value);
    return out + "]";
}

TEST(WrappedDekJson, IsCompactNumbersNonceFirst) {
    WrappedDek dek;
    std::fill(dek.nonce.begin(), dek.nonce.end(), 7);
    // A wrapped 32-byte key takes 48 bytes, because the cipher adds a 16-byte tag.
    dek.ciphertext.assign(48, 255);
    EXPECT_EQ(wrapped_dek_json(dek),
              "{\"nonce\":" + numbers(24, 7) + ",\"ciphertext\":" + numbers(48, 255) + "}");
}

TEST(WrappedDekJson, ReaderAcceptsTheOtherFormsAndRefusesBadOnes) {
    const std::string n24 = numbers(24, 1), c48 = numbers(48, 2);
    struct Case {
        std::string text;
        bool ok;
    };
    // The accepted texts vary the key order, the whitespace, an unknown key and the positional
    // form. The refused ones have a nonce one entry short or one too long, a field missing or
    // given twice, an entry above 255, or text after the closing brace.
    const Case cases[] = {
        {"{\"ciphertext\":" + c48 + ",\"nonce\":" + n24 + "}", true},
        {"{\"nonce\":" + n24 + ",\"future\":{\"x\":[1]},\"ciphertext\":" + c48 + "}", true},
        {" \t{ \"nonce\" : " + n24 + " , \"ciphertext\" : " + c48 + " }\r\n", true},
        {"[" + n24 + "," + c48 + "]", true},
        {"{\"nonce\":" + numbers(23, 1) + ",\"ciphertext\":" + c48 + "}", false},
        {"{\"nonce\":" + numbers(25, 1) + ",\"ciphertext\":" + c48 + "}", false},
        {"{\"nonce\":" + n24 + "}", false},
        {"{\"nonce\":" + n24 + ",\"nonce\":" + n24 + ",\"ciphertext\":" + c48 + "}", false},
        {"{\"nonce\":" + numbers(24, 256) + ",\"ciphertext\":" + c48 + "}", false},
        {"[" + n24 + "]", false},
        {"{\"nonce\":" + n24 + ",\"ciphertext\":" + c48 + "}x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        auto parsed = parse_wrapped_dek(c.text);
        EXPECT_EQ(parsed.ok(), c.ok) << c.text;
        if (parsed.ok()) {
            // The nonce entries are 1 and the ciphertext entries 2, so this fails if a reader
            // fills the fields by position when the ciphertext comes first.
            EXPECT_EQ(parsed->nonce[0], 1);
        }
    }
}

TEST(WrappedDekJson, CompactTextReadsLikeTheGeneralReader) {
    // Texts at and just past the edge of the compact form that the store writes: each must read
    // exactly as the general JSON reader reads it, value or error.
    const std::string n24 = numbers(24, 9), c48 = numbers(48, 200);
    const auto compact = [](const std::string& nonce, const std::string& ciphertext) {
        return "{\"nonce\":" + nonce + ",\"ciphertext\":" + ciphertext + "}";
    };
    // The list mixes plain compact texts with ones that stop being compact at a single point:
    // values past 255, signs, fractions, exponents, wrong counts, trailing characters and early
    // ends. The cut at 60 characters falls just after the nonce, since {"nonce": takes 9
    // characters and the array of 24 nines takes 49, which leaves only a comma and a quote.
    const std::string cases[] = {
        compact(n24, c48),
        compact(numbers(24, 0), numbers(1, 255)),
        compact(numbers(24, 255), numbers(48, 0)),
        compact(n24, "[]"),
        compact(numbers(24, 256), c48),
        compact(numbers(24, 1000), c48),
        compact(numbers(24, 9), numbers(48, 2550)),
        compact("[01" + numbers(23, 1).substr(1), c48),
        compact("[-1" + numbers(23, 1).substr(1), c48),
        compact("[1.0" + numbers(23, 1).substr(1), c48),
        compact("[1e1" + numbers(23, 1).substr(1), c48),
        compact(numbers(23, 1), c48),
        compact(numbers(25, 1), c48),
        compact(n24, "[1,]"),
        compact(n24, "[1,2"),
        compact(n24, c48) + " ",
        compact(n24, c48) + "}",
        compact(n24, c48).substr(0, 60),
        "{\"nonce\":" + n24 + ",\"ciphertext\":" + c48,
    };
    for (const std::string& text : cases) {
        auto fast = parse_wrapped_dek(text);
        // The general reader supplies the expected result, so the cases need no table of outcomes.
        // If its rules change, parse_wrapped_dek has to change with it, down to the wording of the
        // errors.
        auto general = records::from_json<WrappedDek>(text);
        ASSERT_EQ(fast.ok(), general.ok()) << text;
        if (fast.ok()) {
            EXPECT_EQ(*fast, *general) << text;
        } else {
            EXPECT_EQ(fast.message(), general.message()) << text;
        }
    }
    WrappedDek dek;
    // The values stay within a byte without wrapping: the nonce runs from 0 to 23 * 11 = 253, and
    // the ciphertext from 255 down to 255 - 47 * 5 = 20. Together they cover numbers of one, two
    // and three digits.
    for (std::size_t i = 0; i < dek.nonce.size(); ++i) dek.nonce[i] = static_cast<std::uint8_t>(i * 11);
    for (int i = 0; i < 48; ++i) dek.ciphertext.push_back(static_cast<std::uint8_t>(255 - i * 5));
    auto back = parse_wrapped_dek(wrapped_dek_json(dek));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, dek);
}

// One stored record and the master key it was written under.
struct Stored {
    std::array<std::uint8_t, 32> master = random32();
    Blob nonce;
    Blob ciphertext;
    std::string wrapped;

    // Used when a record should have a master key of its own; the other constructor lets several
    // records share one, as the records of one vault do.
    explicit Stored(std::string_view payload) : Stored(random32(), payload) {}
    Stored(const std::array<std::uint8_t, 32>& key, std::string_view payload) : master(key) {
        auto record = encrypt_record(
            key_of(master), std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
        EXPECT_TRUE(record.ok());
        nonce.assign(record->nonce.begin(), record->nonce.end());
        ciphertext = record->ciphertext;
        // The key is kept as JSON text, not as a struct, so a test can put broken text in its
        // place and every open goes through the parser.
        wrapped = wrapped_dek_json(record->wrapped_dek);
    }
    // The key is a parameter rather than the stored master, so the same record can be tried under
    // a wrong one.
    Result<crypto::SecretBytes> open(const std::array<std::uint8_t, 32>& key) const {
        return decrypt_record(key_of(key), nonce, ciphertext, wrapped);
    }
};

TEST(RecordEnvelope, OpensWhatItSealedAndNothingElse) {
    const Stored a("session one"), b("session two");
    ASSERT_EQ(a.open(a.master)->view(), "session one");
    // The ciphertext is as long as the payload plus the 16-byte tag: 11 characters give 27 bytes.
    EXPECT_EQ(a.ciphertext.size(), std::string_view("session one").size() + 16);

    const std::string decryption = "Decryption error: the cipher refused the data";
    struct Case {
        const char* what;
        Stored record;
        std::array<std::uint8_t, 32> key;
        std::string error;
    };
    // Each case holds its own copy of the record, so damaging one leaves a and the other cases as
    // they were.
    std::vector<Case> cases;
    {
        Case c{"tampered ciphertext", a, a.master, decryption};
        c.record.ciphertext[3] ^= 0x01;
        cases.push_back(c);
    }
    cases.push_back({"wrong key", a, b.master, decryption});
    {
        Case c{"nonce of another record", a, a.master, decryption};
        c.record.nonce = b.nonce;
        cases.push_back(c);
    }
    {
        // This key text is well formed, but it was wrapped under b's master. The failure therefore
        // comes from unwrapping the data key, before the payload is tried.
        Case c{"data key of another record", a, a.master, decryption};
        c.record.wrapped = b.wrapped;
        cases.push_back(c);
    }
    {
        // Two things are wrong at once, and the expected message names the nonce. This pins the
        // order of the checks: the nonce length comes before the key text is parsed.
        Case c{"12-byte nonce before a broken key text", a, a.master,
               "Invalid nonce length: expected 24, got 12"};
        c.record.nonce.resize(12);
        c.record.wrapped = "not json";
        cases.push_back(c);
    }
    {
        Case c{"malformed wrapped key", a, a.master, ""};
        c.record.wrapped = "{\"nonce\":" + numbers(23, 0) + ",\"ciphertext\":[]}";
        cases.push_back(c);
    }
    {
        Case c{"empty wrapped key", a, a.master, ""};
        c.record.wrapped = "";
        cases.push_back(c);
    }
    {
        // Five bytes cannot even hold the 16-byte tag. The result must be the ordinary cipher
        // error and not a length computed below zero.
        Case c{"ciphertext shorter than a tag", a, a.master, decryption};
        c.record.ciphertext.resize(5);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        auto opened = c.record.open(c.key);
        ASSERT_FALSE(opened.ok()) << c.what;
        // Cases without an expected message fail in the JSON parser. Only the start of the text is
        // compared for them, so the parser's own wording may change.
        if (c.error.empty())
            EXPECT_EQ(opened.message().rfind("Serialization error: ", 0), 0u)
                << c.what << ": " << opened.message();
        else
            EXPECT_EQ(opened.message(), c.error) << c.what;
    }
}

// A batch read opens the master key once, but every record keeps its own outcome, in order: the
// failing ones do not disturb their neighbours.
TEST(RecordEnvelope, BatchGivesEachRecordItsOwnOutcome) {
    const auto master = random32();
    Stored good(master, "first"), tampered(master, "second"), short_nonce(master, "third"),
        broken_key(master, "fourth"), last(master, "fifth");
    // Each of the three records is damaged at a different stage: the payload, the nonce length and
    // the key text. The foreign record is intact but belongs to another master key.
    tampered.ciphertext[0] ^= 0x80;
    short_nonce.nonce.resize(12);
    broken_key.wrapped = "{\"nonce\":[]}";
    const Stored foreign("from another vault");

    const std::vector<const Stored*> batch = {&good, &tampered, &short_nonce, &broken_key, &foreign, &last};
    std::vector<StoredRecordView> views;
    for (const Stored* s : batch) views.push_back({s->nonce, s->ciphertext, s->wrapped});
    auto outcomes = decrypt_records(key_of(master), views);
    ASSERT_EQ(outcomes.size(), batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // Opening the same record alone gives the reference, so the batch path must agree with
        // decrypt_record in both payloads and error messages.
        auto single = batch[i]->open(master);
        ASSERT_EQ(outcomes[i].ok(), single.ok()) << i;
        if (single.ok())
            EXPECT_EQ(outcomes[i]->view(), single->view()) << i;
        else
            EXPECT_EQ(outcomes[i].message(), single.message()) << i;
    }
    // Fixed expectations as well, because the comparison above would also pass if both paths were
    // wrong in the same way.
    EXPECT_EQ(outcomes[0]->view(), "first");
    EXPECT_EQ(outcomes[1].message(), "Decryption error: the cipher refused the data");
    EXPECT_EQ(outcomes[2].message(), "Invalid nonce length: expected 24, got 12");
    EXPECT_EQ(outcomes[3].message().rfind("Serialization error: ", 0), 0u);
    EXPECT_EQ(outcomes[4].message(), "Decryption error: the cipher refused the data");
    EXPECT_EQ(outcomes[5]->view(), "fifth");
    // No records give an empty list of outcomes, not an error.
    EXPECT_TRUE(decrypt_records(key_of(master), {}).empty());
}

TEST(RecordEnvelope, EverySealUsesFreshKeysAndNonces) {
    const Stored a("same"), b("same");
    const Stored& x = a;
    // The same four characters are sealed again under the same master key, so any repeated part
    // would mean that a nonce or data key was used twice. Equal ciphertexts would also reveal that
    // two records hold the same text.
    auto again =
        encrypt_record(key_of(x.master), std::span(reinterpret_cast<const std::uint8_t*>("same"), 4));
    ASSERT_TRUE(again.ok());
    EXPECT_NE(Blob(again->nonce.begin(), again->nonce.end()), x.nonce);
    EXPECT_NE(again->ciphertext, x.ciphertext);
    EXPECT_NE(wrapped_dek_json(again->wrapped_dek), x.wrapped);
    auto empty = encrypt_record(key_of(x.master), {});
    ASSERT_TRUE(empty.ok());
    // An empty payload is allowed and leaves just the tag.
    EXPECT_EQ(empty->ciphertext.size(), 16u);
}

TEST(RecordEnvelope, UnwrapRefusesAKeyOfAnotherLength) {
    const auto wrapping = random32();
    WrappedDek short_key;
    short_key.nonce = crypto::random_nonce();
    const std::array<std::uint8_t, 31> plain{};
    // The 31 bytes are sealed correctly under the right key, so authentication passes. Only a
    // length check made after decryption can refuse them.
    short_key.ciphertext = *crypto::aead_seal(crypto::KeyView(wrapping), short_key.nonce, plain);
    auto opened = unwrap_key(key_of(wrapping), short_key);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.message(), "Invalid key length: expected 32, got 31");
}

TEST(MemberKey, OpensWithTheInvitersPublicKeyAndRefusesBadKeys) {
    const auto master = random32();
    auto inviter = crypto::x25519_generate();
    auto member = crypto::x25519_generate();
    // The inviter wraps the master key under the agreed member key.
    auto shared = crypto::x25519_shared_secret(
        std::span<const std::uint8_t, 32>(inviter.secret_key.data(), 32), member.public_key);
    // The label is part of the derivation: the same shared secret with another label gives an
    // unrelated key. It has to match the one unwrap_member_dek uses, or the opening below fails.
    auto member_key = crypto::hkdf_sha256(shared->span(), {}, std::string_view("vault-member-dek"), 32);
    auto wrapped = wrap_dek(crypto::Shielded::from_key_bytes(member_key->span()), key_of(master));
    ASSERT_TRUE(wrapped.ok());
    const std::string text = wrapped_dek_json(*wrapped);
    const auto identity = crypto::Shielded::from_key_bytes(member.secret_key.span());

    // The member combines their own secret with the inviter's public key, which yields the same
    // shared secret that the inviter computed from the opposite halves.
    auto opened = unwrap_member_dek(identity, text, crypto::base64_encode(inviter.public_key));
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(opened->copy_out().view(), std::string_view(reinterpret_cast<const char*>(master.data()), 32));

    struct Case {
        std::string public_key;
        std::string error_prefix;
    };
    const std::array<std::uint8_t, 32> zero{};
    // The first two are stopped while the public key is being read. The last is a valid key of the
    // wrong person, so the agreement works but yields a different wrapping key, and the failure
    // shows only at decryption.
    const Case cases[] = {
        {crypto::base64_encode(std::vector<std::uint8_t>(33, 9)), "Invalid key length: expected 32, got 33"},
        {"not base64!", "Serialization error: Invalid inviter public key: "},
        {crypto::base64_encode(zero), "Crypto error: "},  // a small-order point gives no usable secret
        {crypto::base64_encode(member.public_key), "Decryption error: "},
    };
    for (const Case& c : cases) {
        auto refused = unwrap_member_dek(identity, text, c.public_key);
        ASSERT_FALSE(refused.ok()) << c.public_key;
        EXPECT_EQ(refused.message().rfind(c.error_prefix, 0), 0u) << refused.message();
    }
}

// A key passed between two identities opens only for the other identity and only for the purpose
// it was wrapped for; the member keys of shared vaults are such keys.
TEST(PeerKey, OpensForTheOtherIdentityAndPurposeOnly) {
    const auto item_key = random32();
    auto sharer = crypto::x25519_generate();
    auto recipient = crypto::x25519_generate();
    auto stranger = crypto::x25519_generate();
    const auto sharer_secret = crypto::Shielded::from_key_bytes(sharer.secret_key.span());
    const auto recipient_secret = crypto::Shielded::from_key_bytes(recipient.secret_key.span());
    const auto stranger_secret = crypto::Shielded::from_key_bytes(stranger.secret_key.span());

    auto wrapped = wrap_for_peer(sharer_secret, recipient.public_key, key_of(item_key), "shared-item-dek");
    ASSERT_TRUE(wrapped.ok()) << wrapped.message();
    // The same purpose text must be given on both sides; the wrapped key does not reveal a
    // mismatch in any other way than by failing to open.
    auto opened = unwrap_from_peer(recipient_secret, sharer.public_key, *wrapped, "shared-item-dek");
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(opened->copy_out().view(),
              std::string_view(reinterpret_cast<const char*>(item_key.data()), 32));
    // The sharer's own side agrees on the same key.
    EXPECT_TRUE(unwrap_from_peer(sharer_secret, recipient.public_key, *wrapped, "shared-item-dek").ok());

    // A copy is altered, so the other refusals still run against an intact key and fail for their
    // own reason alone.
    WrappedDek altered = *wrapped;
    altered.ciphertext[0] ^= 1;
    // The secrets and wrapped keys are held by pointer, so they must stay alive until the loop
    // over the cases has ended.
    struct Case {
        const char* what;
        const crypto::Shielded* secret;
        crypto::X25519PublicKey peer;
        const WrappedDek* key;
        const char* purpose;
    };
    // Each row changes one input of the successful call above: the secret, the purpose, the peer
    // or the wrapped bytes.
    const Case refusals[] = {
        {"another identity", &stranger_secret, sharer.public_key, &*wrapped, "shared-item-dek"},
        {"another purpose", &recipient_secret, sharer.public_key, &*wrapped, "vault-member-dek"},
        {"another sharer named", &recipient_secret, stranger.public_key, &*wrapped, "shared-item-dek"},
        {"an altered key", &recipient_secret, sharer.public_key, &altered, "shared-item-dek"},
    };
    for (const Case& c : refusals) {
        auto refused = unwrap_from_peer(*c.secret, c.peer, *c.key, c.purpose);
        ASSERT_FALSE(refused.ok()) << c.what;
        // All four end in the same kind of error. A wrong identity, purpose or peer only leads to
        // a different wrapping key, which the cipher rejects just as it rejects altered bytes.
        EXPECT_EQ(refused.message().rfind("Decryption error: ", 0), 0u)
            << c.what << ": " << refused.message();
    }

    // A member key made by wrap_for_peer opens through the members' own reader.
    auto member_key =
        wrap_for_peer(sharer_secret, recipient.public_key, key_of(item_key), "vault-member-dek");
    // The label passed to wrap_for_peer is the one for member keys; with "shared-item-dek" the
    // members' reader would derive another key and refuse.
    ASSERT_TRUE(member_key.ok());
    EXPECT_TRUE(unwrap_member_dek(recipient_secret, wrapped_dek_json(*member_key),
                                  crypto::base64_encode(sharer.public_key))
                    .ok());
}

}  // namespace
}  // namespace quorv::vault::testing
