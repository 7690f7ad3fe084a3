// Security keys in the login: the provider choice, key files made by ssh-keygen with the test
// provider, signatures through that provider and through the in-process authenticator (checked
// with OpenSSL), the PIN loop and the notices.
#include <gtest/gtest.h>

#include "crypto/encoding.hpp"
#include "identity/device_fido.hpp"
#include "sk_fixture.hpp"
#include "ssh/knownhosts/wire.hpp"
#include "ssh/sk/provider_library.hpp"
#include "ssh/sk/sk_signer.hpp"
#include "ssh/sshconf/environment.hpp"
#include "support/log_capture.hpp"

namespace quorv::ssh::sk {
namespace {

using test::clear_provider_env;
using test::make_sk_key;
using test::set_provider_env;
using test::TempDir;
using test::verify_sk_signature;

const std::vector<std::uint8_t> kData = {'s', 'e', 's', 's', 'i', 'o', 'n', 0, 1, 2};

class SkTest : public ::testing::Test {
  protected:
    void SetUp() override { clear_provider_env(); }
    void TearDown() override { clear_provider_env(); }

    SkKey key_from_keygen(const std::string& type, const std::string& extra = "") {
        const auto file = dir_.path() / ("key" + std::to_string(++keys_));
        const std::string text = make_sk_key(file, type, FAKE_SK_PROVIDER, "", extra);
        EXPECT_FALSE(text.empty()) << "ssh-keygen did not make a " << type << " key";
        auto key = read_sk_private_key(text, std::nullopt);
        EXPECT_TRUE(key.ok()) << key.message();
        return key.ok() ? *key : SkKey{};
    }

    SkSignSettings provider_settings(std::string path = FAKE_SK_PROVIDER) {
        SkSignSettings settings;
        settings.provider = {SkProviderChoice::Kind::library, std::move(path)};
        settings.description = "/home/u/.ssh/id_ecdsa_sk";
        return settings;
    }

    TempDir dir_;
    int keys_ = 0;
};

// ---- The provider choice -------------------------------------------------------------------------

TEST(SkProviderChoiceTest, ResolvesTheOptionAgainstTheApprovedPaths) {
    using Kind = SkProviderChoice::Kind;
    const auto env = sshconf::fixed_environment({{"SK_LIB", "/opt/sk/libsk.so"}});
    struct Case {
        std::optional<std::string_view> value;
        std::vector<std::string> approved;
        SkProviderChoice expected;
        std::string log;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {}, {Kind::built_in, ""}, ""},
        {"Internal", {}, {Kind::built_in, ""}, ""},
        {"NONE", {"NONE"}, {Kind::disabled, ""}, ""},
        {"$NOT_SET_HERE",
         {"$NOT_SET_HERE"},
         {Kind::disabled, ""},
         "SecurityKeyProvider: $NOT_SET_HERE is not set; disabling"},
        // The approval is looked up with the text as written, the library is the expanded path.
        {"$SK_LIB", {"$SK_LIB"}, {Kind::library, "/opt/sk/libsk.so"}, ""},
        {"$SK_LIB",
         {"/opt/sk/libsk.so"},
         {Kind::disabled, ""},
         "SecurityKeyProvider $SK_LIB waits for your approval in the session's SSH options; security keys "
         "skipped"},
        {"/usr/lib/libsk.so",
         {},
         {Kind::disabled, ""},
         "SecurityKeyProvider /usr/lib/libsk.so waits for your approval in the session's SSH options; "
         "security keys "
         "skipped"},
        {"/usr/lib/libsk.so", {"/usr/lib/libsk.so"}, {Kind::library, "/usr/lib/libsk.so"}, ""},
    };
    auto& logs = quorv::test::LogCapture::get("info");
    for (const Case& c : cases) {
        logs.clear();
        EXPECT_EQ(resolve_security_key_provider(c.value, c.approved, env), c.expected)
            << c.value.value_or("(absent)");
        if (!c.log.empty()) {
            EXPECT_EQ(logs.count(c.log), 1u) << c.log;
        }
    }
}

TEST(SkProviderChoiceTest, ReadsTheGatedOption) {
    using Kind = SkProviderChoice::Kind;
    EXPECT_EQ(provider_choice_of(std::nullopt), (SkProviderChoice{Kind::disabled, ""}));
    EXPECT_EQ(provider_choice_of("none"), (SkProviderChoice{Kind::disabled, ""}));
    EXPECT_EQ(provider_choice_of("internal"), (SkProviderChoice{Kind::built_in, ""}));
    EXPECT_EQ(provider_choice_of("/opt/sk.so"), (SkProviderChoice{Kind::library, "/opt/sk.so"}));
}

// ---- Keys and their files ---------------------------------------------------------------------------

TEST_F(SkTest, ReadsKeysThatSshKeygenMadeWithTheProvider) {
    for (const std::string type : {"ecdsa-sk", "ed25519-sk"}) {
        const auto file = dir_.path() / type;
        const std::string text = make_sk_key(file, type, FAKE_SK_PROVIDER, "", "-O application=ssh:quorv");
        ASSERT_FALSE(text.empty());
        auto key = read_sk_private_key(text, std::nullopt);
        ASSERT_TRUE(key.ok()) << key.message();
        EXPECT_EQ(key->application, "ssh:quorv");
        EXPECT_EQ(key->flags, 0x01);
        EXPECT_FALSE(key->key_handle.empty());
        // The public blob and fingerprint are the ones ssh-keygen writes and prints.
        const std::string pub = test::read_file(file.string() + ".pub");
        const auto blob_text =
            pub.substr(pub.find(' ') + 1, pub.find(' ', pub.find(' ') + 1) - pub.find(' ') - 1);
        EXPECT_EQ(crypto::base64_encode(key->public_blob()), blob_text);
        const auto printed = test::run_capture("ssh-keygen -lf '" + file.string() + ".pub'");
        ASSERT_TRUE(printed);
        EXPECT_NE(printed->find(key->fingerprint()), std::string::npos) << *printed;
        EXPECT_TRUE(is_security_key_blob(key->public_blob()));
        EXPECT_EQ(key->ed25519(), type == "ed25519-sk");
    }
}

TEST_F(SkTest, RefusesOtherKeysDamagedTextAndEncryptedFiles) {
    const auto plain = dir_.path() / "plain";
    ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f '" + plain.string() + "' >/dev/null").c_str()),
              0);
    EXPECT_EQ(read_sk_private_key(test::read_file(plain), std::nullopt).message(), "not a security key");
    EXPECT_FALSE(is_security_key_blob(knownhosts::as_bytes(std::string_view("\0\0\0\x0bssh-ed25519", 15))));
    EXPECT_EQ(read_sk_private_key("hello", std::nullopt).message(),
              "The key file is not an OpenSSH private key.");

    EXPECT_EQ(
        read_sk_private_key("-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----",
                            std::nullopt)
            .message(),
        "The key file is not an OpenSSH private key.");
}

TEST_F(SkTest, OpensPassphraseProtectedKeyFiles) {
    for (const std::string type : {"ecdsa-sk", "ed25519-sk"}) {
        const auto locked = dir_.path() / ("locked-" + type);
        const std::string text = make_sk_key(locked, type, FAKE_SK_PROVIDER, "secret words");
        ASSERT_FALSE(text.empty());
        auto key = read_sk_private_key(text, "secret words");
        ASSERT_TRUE(key.ok()) << key.message();
        const std::string pub = test::read_file(locked.string() + ".pub");
        EXPECT_NE(pub.find(crypto::base64_encode(key->public_blob())), std::string::npos);
        // The handle is the one the provider made: it signs, and the signature checks out.
        auto blob = sign_with_security_key(*key, kData, provider_settings());
        ASSERT_TRUE(blob.ok()) << blob.message();
        EXPECT_TRUE(verify_sk_signature(*key, kData, *blob));

        EXPECT_EQ(read_sk_private_key(text, "secret wordz").message(),
                  "That passphrase does not open this key.");
        EXPECT_EQ(read_sk_private_key(text, std::nullopt).message(), "This key needs its passphrase.");
    }
}

TEST_F(SkTest, SecurityKeyIdentitiesAreDroppedOnlyWhenSecurityKeysAreOff) {
    const SkKey key = key_from_keygen("ed25519-sk");
    std::vector<std::uint8_t> plain;
    knownhosts::put_ssh_string(plain, "ssh-ed25519");
    knownhosts::put_ssh_string(plain, knownhosts::ByteView(key.public_key));
    auto& logs = quorv::test::LogCapture::get("info");
    logs.clear();
    const SkProviderChoice off{SkProviderChoice::Kind::disabled, ""};
    EXPECT_FALSE(security_key_identity_usable(key.public_blob(), "~/.ssh/id_ed25519_sk", off));
    EXPECT_EQ(
        logs.count("ignoring authenticator-hosted key ~/.ssh/id_ed25519_sk as no SecurityKeyProvider has "
                   "been specified"),
        1u);
    EXPECT_TRUE(security_key_identity_usable(plain, "plain", off));
    EXPECT_TRUE(security_key_identity_usable({}, "no public half", off));
    EXPECT_TRUE(security_key_identity_usable(key.public_blob(), "k", {SkProviderChoice::Kind::built_in, ""}));
}

// ---- Signature encoding ------------------------------------------------------------------------------

TEST(SkEncodingTest, WritesTheOpensshSecurityKeySignature) {
    identity::SkSignature ed;
    ed.r = std::vector<std::uint8_t>(64, 0xAB);
    ed.flags = 0x05;
    ed.counter = 0x01020304;
    auto blob = encode_sk_signature(kSkEd25519Algorithm, true, ed);
    ASSERT_TRUE(blob.ok());
    std::vector<std::uint8_t> expected;
    knownhosts::put_ssh_string(expected, kSkEd25519Algorithm);
    knownhosts::put_ssh_string(expected, knownhosts::ByteView(ed.r));
    expected.insert(expected.end(), {0x05, 0x01, 0x02, 0x03, 0x04});
    EXPECT_EQ(*blob, expected);

    identity::SkSignature ec;
    ec.r = {0x80, 0x01};  // top bit set: the mpint gets a 0x00 in front
    ec.s = {0x7f};
    ec.flags = 0x01;
    ec.counter = 9;
    blob = encode_sk_signature(kSkEcdsaAlgorithm, false, ec);
    ASSERT_TRUE(blob.ok());
    expected.clear();
    knownhosts::put_ssh_string(expected, kSkEcdsaAlgorithm);
    const std::vector<std::uint8_t> inner = {0, 0, 0, 3, 0x00, 0x80, 0x01, 0, 0, 0, 1, 0x7f};
    knownhosts::put_ssh_string(expected, knownhosts::ByteView(inner));
    expected.insert(expected.end(), {0x01, 0, 0, 0, 9});
    EXPECT_EQ(*blob, expected);

    identity::SkSignature missing_s = ec;
    missing_s.s.clear();
    EXPECT_EQ(encode_sk_signature(kSkEcdsaAlgorithm, false, missing_s).message(), "sk_sign response invalid");
    EXPECT_EQ(encode_sk_signature(kSkEd25519Algorithm, true, identity::SkSignature{}).message(),
              "sk_sign response invalid");
}

// ---- Signing through a provider library ----------------------------------------------------------------

TEST_F(SkTest, SignsThroughTheProviderWithBothKeyTypes) {
    auto& logs = quorv::test::LogCapture::get("info");
    for (const std::string type : {"ecdsa-sk", "ed25519-sk"}) {
        const SkKey key = key_from_keygen(type);
        logs.clear();
        auto blob = sign_with_security_key(key, kData, provider_settings());
        ASSERT_TRUE(blob.ok()) << blob.message();
        EXPECT_TRUE(verify_sk_signature(key, kData, *blob)) << type;
        EXPECT_FALSE(verify_sk_signature(key, {1, 2, 3}, *blob)) << type;
        EXPECT_EQ(logs.count(std::string("SecurityKeyProvider ") + FAKE_SK_PROVIDER +
                             " implements version 0x000a0000"),
                  1u);
    }
    // The lower half of the version is not checked.
    const SkKey key = key_from_keygen("ecdsa-sk");
    auto blob = sign_with_security_key(key, kData, provider_settings(FAKE_SK_PROVIDER_MINOR));
    ASSERT_TRUE(blob.ok()) << blob.message();
    EXPECT_TRUE(verify_sk_signature(key, kData, *blob));
}

TEST_F(SkTest, ProviderFailuresGiveTheirSentences) {
    const SkKey key = key_from_keygen("ecdsa-sk");
    const std::string p = FAKE_SK_PROVIDER;
    struct Case {
        std::string path;
        std::optional<std::string> code;
        bool null_response;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {p, "-4", false, "device not found"},
        {p, "-2", false, "provider \"" + p + "\": feature not supported"},
        {p, "-1", false, "provider \"" + p + "\" failure -1"},
        {p, "-7", false, "provider \"" + p + "\" failure -7"},
        {p, std::nullopt, true, "sk_sign response invalid"},
        {FAKE_SK_PROVIDER_V9, std::nullopt, false,
         std::string("Provider \"") + FAKE_SK_PROVIDER_V9 +
             "\" implements unsupported version 0x00090000 (supported: 0x000a0000)"},
        {FAKE_SK_PROVIDER_NOENROLL, std::nullopt, false,
         sk_dlsym_error(FAKE_SK_PROVIDER_NOENROLL, "sk_enroll")},
        {"libm.so.6", std::nullopt, false, "provider libm.so.6 is not an OpenSSH FIDO library"},
    };
    for (const Case& c : cases) {
        set_provider_env("QUORV_FAKE_SK_RESULT", c.code);
        set_provider_env("QUORV_FAKE_SK_NULL",
                         c.null_response ? std::optional<std::string>("1") : std::nullopt);
        EXPECT_EQ(sign_with_security_key(key, kData, provider_settings(c.path)).message(), c.expected)
            << c.path;
    }
    clear_provider_env();
    const auto missing = (dir_.path() / "absent.so").string();
    const auto failed = sign_with_security_key(key, kData, provider_settings(missing)).message();
    EXPECT_TRUE(failed.starts_with("Provider \"" + missing + "\" dlopen failed: ")) << failed;
    EXPECT_EQ(sk_dlsym_error("/x.so"), "Provider \"/x.so\" dlsym(sk_sign) failed");
    EXPECT_EQ(copy_optional_bytes(nullptr, 5), std::vector<std::uint8_t>{});
}

TEST_F(SkTest, ApplicationsAndPinsWithANulByteAreRefusedBeforeLoading) {
    EXPECT_EQ(sk_sign_with_provider(FAKE_SK_PROVIDER, 0, kData, std::string_view("ssh:\0x", 6), kData, 1,
                                    std::nullopt)
                  .error,
              "bad application");
    EXPECT_EQ(sk_sign_with_provider(FAKE_SK_PROVIDER, 0, kData, "ssh:", kData, 1, std::string_view("12\0", 3))
                  .error,
              "bad PIN");
}

// ---- The PIN loop and the notices ----------------------------------------------------------------------

struct Recorded {
    std::vector<std::string> events;
    std::vector<std::optional<std::vector<std::string>>> answers;  // handed out in order

    SkPrompts prompts() {
        SkPrompts p;
        p.show_notice = [this](const std::string& text) { events.push_back("notice: " + text); };
        p.end_notice = [this](const std::optional<std::string>& text) {
            events.push_back("end: " + text.value_or("(none)"));
        };
        p.ask_pin = [this](const std::string& question) -> std::optional<std::vector<std::string>> {
            events.push_back("ask: " + question);
            if (answers.empty()) return std::nullopt;
            auto next = answers.front();
            answers.erase(answers.begin());
            return next;
        };
        return p;
    }
};

TEST_F(SkTest, AsksForThePinOnceAndSignsWithIt) {
    const SkKey key = key_from_keygen("ecdsa-sk");
    const auto log = dir_.path() / "calls";
    set_provider_env("QUORV_FAKE_SK_PIN", "4321");
    set_provider_env("QUORV_FAKE_SK_LOG", log.string());
    Recorded user;
    user.answers = {std::vector<std::string>{"4321"}};
    auto settings = provider_settings();
    settings.prompts = user.prompts();
    auto blob = sign_with_security_key(key, kData, settings);
    ASSERT_TRUE(blob.ok()) << blob.message();
    EXPECT_TRUE(verify_sk_signature(key, kData, *blob));
    const std::string notice =
        "notice: Confirm user presence for key " + key.algorithm + " " + key.fingerprint();
    EXPECT_EQ(user.events,
              (std::vector<std::string>{
                  notice,
                  "end: (none)",
                  "ask: Enter PIN for sk-ecdsa-sha2-nistp256@openssh.com key /home/u/.ssh/id_ecdsa_sk:",
                  notice,
                  "end: User presence confirmed",
              }));
    EXPECT_EQ(test::read_file(log), "sign 0 -\nsign 0 4321\n");
}

TEST_F(SkTest, PinFailuresCancellationAndBatchMode) {
    const SkKey key = key_from_keygen("ed25519-sk");
    set_provider_env("QUORV_FAKE_SK_PIN", "4321");
    struct Case {
        std::string name;
        std::vector<std::optional<std::vector<std::string>>> answers;
        bool batch;
        std::string expected;
        std::size_t questions;
    };
    const std::vector<Case> cases = {
        {"wrong PIN: asked once, then refused",
         {std::vector<std::string>{"1111"}, std::vector<std::string>{"4321"}},
         false,
         "the security key needs its PIN",
         1},
        {"question cancelled", {std::nullopt}, false, "cancelled", 1},
        {"no answers", {std::vector<std::string>{}}, false, "cancelled", 1},
        {"batch mode asks nothing",
         {std::vector<std::string>{"4321"}},
         true,
         "the security key needs its PIN",
         0},
    };
    for (const Case& c : cases) {
        Recorded user;
        user.answers = c.answers;
        auto settings = provider_settings();
        settings.batch_mode = c.batch;
        settings.prompts = user.prompts();
        EXPECT_EQ(sign_with_security_key(key, kData, settings).message(), c.expected) << c.name;
        std::size_t asked = 0, notices = 0, ends = 0;
        for (const auto& e : user.events) {
            asked += e.starts_with("ask: ");
            notices += e.starts_with("notice: ");
            ends += e.starts_with("end: ");
        }
        EXPECT_EQ(asked, c.questions) << c.name;
        EXPECT_EQ(notices, ends) << c.name << ": every notice is closed";
        if (c.batch) {
            EXPECT_EQ(notices, 0u) << c.name;
        }
    }
}

TEST_F(SkTest, NoNoticeForAKeyThatNeedsNoTouch) {
    const SkKey key = key_from_keygen("ecdsa-sk", "-O no-touch-required");
    EXPECT_EQ(key.flags & 0x01, 0);
    Recorded user;
    auto settings = provider_settings();
    settings.prompts = user.prompts();
    auto blob = sign_with_security_key(key, kData, settings);
    ASSERT_TRUE(blob.ok()) << blob.message();
    EXPECT_TRUE(user.events.empty());
}

TEST_F(SkTest, RefusesWithoutProviderOrApplication) {
    SkKey key = key_from_keygen("ecdsa-sk");
    auto settings = provider_settings();
    settings.provider = {SkProviderChoice::Kind::disabled, ""};
    EXPECT_EQ(sign_with_security_key(key, kData, settings).message(),
              "authenticator-hosted key, but no SecurityKeyProvider");
    settings = provider_settings();
    SkKey no_app = key;
    no_app.application.clear();
    EXPECT_EQ(sign_with_security_key(no_app, kData, settings).message(),
              "security key without an application");
    SkKey other = key;
    other.algorithm = "ssh-ed25519";
    EXPECT_EQ(sign_with_security_key(other, kData, settings).message(), "not a security key");
}

// ---- The built-in path with the in-process authenticator -------------------------------------------------

TEST_F(SkTest, SignsThroughTheDeviceLayerWithPinLoop) {
    auto device = std::make_shared<platform::FakeAuthenticator>();
    for (const auto algorithm : {platform::CoseAlgorithm::es256, platform::CoseAlgorithm::eddsa}) {
        device->set_pin(std::nullopt);
        platform::MakeCredentialRequest make;
        make.rp_id = "ssh:";
        make.algorithm = algorithm;
        auto credential = device->make_credential(make);
        ASSERT_TRUE(credential.ok());
        SkKey key;
        key.algorithm = algorithm == platform::CoseAlgorithm::eddsa ? kSkEd25519Algorithm : kSkEcdsaAlgorithm;
        key.public_key = *device->public_key(*credential.value);
        key.application = "ssh:";
        key.key_handle = *credential.value;
        key.flags = 0x01;

        SkSignSettings settings;
        settings.provider = {SkProviderChoice::Kind::built_in, ""};
        settings.device = device;
        settings.description = "fido key";
        auto blob = sign_with_security_key(key, kData, settings);
        ASSERT_TRUE(blob.ok()) << blob.message();
        EXPECT_TRUE(verify_sk_signature(key, kData, *blob)) << key.algorithm;

        device->set_pin("2468");
        Recorded user;
        user.answers = {std::vector<std::string>{"2468"}};
        settings.prompts = user.prompts();
        SkSigner signer(key, settings);
        EXPECT_EQ(signer.key_blob(), key.public_blob());
        EXPECT_EQ(signer.comment(), "fido key");
        blob = signer.sign(kData, kAgentSignRsaSha256);
        ASSERT_TRUE(blob.ok()) << blob.message();
        EXPECT_TRUE(verify_sk_signature(key, kData, *blob));
        EXPECT_EQ(device->last_assertion()->pin, "2468");
        EXPECT_EQ(user.events.size(), 5u);
    }
    SkKey key;
    key.algorithm = kSkEcdsaAlgorithm;
    key.application = "ssh:";
    key.key_handle = {1, 2, 3};
    SkSignSettings settings;
    EXPECT_EQ(sign_with_security_key(key, kData, settings).message(),
              "security keys are not available on this system");
}

}  // namespace
}  // namespace quorv::ssh::sk
