// Loading a provider, listing token keys, logging in and signing, against the test-built module
// whose answers each test sets.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fake_module_control.hpp"
#include "runtime/runtime.hpp"
#include "ssh/pkcs11/pkcs11.hpp"
#include "ssh/pkcs11/wire.hpp"
#include "support/log_capture.hpp"
#include "test_keys.hpp"
#include "token_fixture.hpp"

namespace quorv::ssh::pkcs11 {
namespace {

using namespace test;

// The provider tests load the same path that FakeModule opens below. The dynamic loader returns
// the already loaded object for a file it has open, so knobs set through one handle are seen by
// calls made through the other.
const std::string kModule = QUORV_FAKE_PKCS11;

// Owns the bytes of one attribute. CK_ATTRIBUTE itself holds just a pointer and a length, so
// something has to keep the value alive while the module reads it.
struct Attr {
    CK_ATTRIBUTE_TYPE type;
    Bytes value;
};

// PKCS#11 passes numeric attributes as the raw memory of a CK_ULONG, in native byte order and
// native width (8 bytes on 64-bit Linux), hence the plain memcpy.
Bytes ulong_value(CK_ULONG value) {
    Bytes out(sizeof(value));
    std::memcpy(out.data(), &value, sizeof(value));
    return out;
}
// A CK_BBOOL is a single byte. The braces build a one-element list; parentheses would take the
// number as a size.
Bytes bool_value(bool value) {
    return Bytes{static_cast<std::uint8_t>(value ? CK_TRUE : CK_FALSE)};
}
// The text goes in without a terminating zero, because the attribute's length delimits it. A view
// made from a literal ends at the first zero byte, so text containing one would be cut there.
Bytes text_value(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The module's control functions, reached through a handle of our own on the same file.
class FakeModule {
  public:
    // Throws when the module cannot be opened or lacks a control function. The lookups stand in
    // the body because handle_ is declared last and so is initialised after the function pointers;
    // a lookup in their initialisers would read it too early.
    FakeModule() : handle_(dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) throw std::runtime_error(dlerror());
        reset = resolve<decltype(reset)>("fake_p11_reset");
        set = resolve<decltype(set)>("fake_p11_set");
        get = resolve<decltype(get)>("fake_p11_get");
        last_pin = resolve<decltype(last_pin)>("fake_p11_last_pin");
        events = resolve<decltype(events)>("fake_p11_events");
        add = resolve<decltype(add)>("fake_p11_add_object");
    }

    // The CK_ATTRIBUTE list points into the caller's vector, which is often a temporary that ends
    // with the calling statement, so the pointers are good for the length of this call. The
    // const_cast is there because pValue is a pointer to non-const, whatever the callee does with
    // it.
    void add_object(const std::vector<Attr>& attributes) const {
        std::vector<CK_ATTRIBUTE> list;
        for (const auto& a : attributes) {
            list.push_back({a.type, const_cast<std::uint8_t*>(a.value.data()), a.value.size()});
        }
        add(list.data(), list.size());
    }

    // These are null just during construction: a symbol that cannot be found throws, so a
    // FakeModule that exists has each pointer set.
    void (*reset)() = nullptr;
    void (*set)(const char*, long) = nullptr;
    long (*get)(const char*) = nullptr;
    const char* (*last_pin)() = nullptr;
    const char* (*events)() = nullptr;
    void (*add)(const CK_ATTRIBUTE*, unsigned long) = nullptr;

  private:
    // F is the pointer type of the member being filled, so a call through it has the declared
    // signature. Nothing checks that against the module: the functions are extern "C", and a
    // changed signature there must be repeated here by hand.
    template <class F>
    F resolve(const char* name) {
        void* symbol = dlsym(handle_, name);
        if (symbol == nullptr) throw std::runtime_error(name);
        F f = nullptr;
        // dlsym returns an object pointer, and C++ does not guarantee a cast from that to a
        // function pointer. Copying the representation avoids the cast and relies on both having
        // the same size, as POSIX systems do.
        std::memcpy(&f, &symbol, sizeof(symbol));
        return f;
    }
    void* handle_;  // kept open for the whole program, so the module's state stays
};

// The module is opened on first use and shared by the tests in this program. If the constructor
// throws, the static stays uninitialised and the next call tries again.
FakeModule& fake() {
    static FakeModule module;
    return module;
}

// A P-256 key pair, its point as the token holds it (an OCTET STRING), and its SSH key.
struct EcKey {
    // Must stay declared before point, whose initialiser reads this key: members are initialised
    // in declaration order.
    PkeyPtr pkey{EVP_EC_gen("P-256")};
    Bytes point = octets_param(pkey.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY);
    // Wraps the point in a DER OCTET STRING with a one-byte length, which works up to 127 bytes.
    // An uncompressed P-256 point has 65 bytes (0x04, X, Y), so the result is 04 41 followed by
    // them, 67 bytes in all. A P-521 point of 133 bytes would need the long length form.
    Bytes der_point() const {
        Bytes out{0x04, static_cast<std::uint8_t>(point.size())};
        out.insert(out.end(), point.begin(), point.end());
        return out;
    }
};

const Bytes kP256Params = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

// Base of the fixtures here. The module stays loaded between tests and keeps its objects and
// knobs, so SetUp empties it and the captured log; otherwise the exact counts below would depend
// on which tests ran before.
class TokenProvider : public ::testing::Test {
  protected:
    void SetUp() override {
        fake().reset();
        LogCapture().clear();
    }
    // The accessor has the name of the class it returns and hides it inside the fixture, so the
    // class is written with its full namespace. It returns a reference, so each call reaches the
    // same captured log.
    static quorv::test::LogCapture& LogCapture() { return quorv::test::LogCapture::get("info"); }

    // The id is what ties this public key to the object made by add_private; tests that sign give
    // both the same id.
    void add_ec_public(const EcKey& key, Bytes id, std::string_view label) {
        fake().add_object({{CKA_CLASS, ulong_value(CKO_PUBLIC_KEY)},
                           {CKA_KEY_TYPE, ulong_value(CKK_EC)},
                           {CKA_ID, std::move(id)},
                           {CKA_LABEL, text_value(label)},
                           {CKA_EC_PARAMS, kP256Params},
                           {CKA_EC_POINT, key.der_point()}});
    }
    // The object carries no key material, since the fake's signature bytes are not computed from a
    // key. With sign set to false CKA_SIGN is left out altogether instead of being stored as
    // false, so a search that asks for CKA_SIGN = true does not match the object.
    void add_private(Bytes id, CK_KEY_TYPE type, bool sign = true, bool always_authenticate = false) {
        std::vector<Attr> attributes = {{CKA_CLASS, ulong_value(CKO_PRIVATE_KEY)},
                                        {CKA_KEY_TYPE, ulong_value(type)},
                                        {CKA_ID, std::move(id)},
                                        {CKA_ALWAYS_AUTHENTICATE, bool_value(always_authenticate)}};
        if (sign) attributes.push_back({CKA_SIGN, bool_value(true)});
        fake().add_object(attributes);
    }

    // Reports a failed load but does not end the test, because a fatal assertion cannot be used in
    // a function that returns a value. The caller gets null and has to check before dereferencing.
    ProviderPtr load(bool interactive = true) {
        auto provider = load_provider(kModule, interactive);
        EXPECT_TRUE(provider) << (provider ? "" : provider.error().message);
        return provider ? *provider : nullptr;
    }

    // The token's one key as an identity.
    TokenKeyEntryPtr only_entry(const ProviderPtr& provider) {
        std::vector<TokenKeyEntryPtr> entries;
        // Takes the whole path from listing to identity for token 0, so duplicates of one public
        // key already count as one here.
        add_identities(entries, provider, 0, list_keys(*provider, 0));
        EXPECT_EQ(entries.size(), 1u);
        // Null when nothing was listed, since the EXPECT above lets execution go on.
        return entries.empty() ? nullptr : entries.front();
    }
};

TEST_F(TokenProvider, OneInitialisationPerPathWhileInUse) {
    {
        // Both loads name the same path, so the second shares the first one's initialisation.
        auto first = load();
        auto second = load();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(fake().get("initialize_calls"), 1);
        // Dropping one of two users must not finalise: second still works with the library. The
        // count turns to 1 when the block ends and second goes too.
        first.reset();
        EXPECT_EQ(fake().get("finalize_calls"), 0);
    }
    EXPECT_EQ(fake().get("finalize_calls"), 1);
    EXPECT_EQ(LogCapture().count("C_Finalize"), 0u);
    // After the last release nothing is cached, so a new load has to call C_Initialize a second
    // time.
    auto again = load();
    EXPECT_EQ(fake().get("initialize_calls"), 2);
}

TEST_F(TokenProvider, LoadsAndReleasesFromManyThreadsNeverOverlapAnInitialisation) {
    // A failed load releases what it took: the next load initialises afresh.
    fake().set("slots", 0);
    // With no slots the load fails after C_Initialize has succeeded, so the failure path itself
    // owes the matching C_Finalize.
    ASSERT_FALSE(load_provider(kModule, true));
    EXPECT_EQ(fake().get("finalize_calls"), 1);
    fake().set("slots", 1);

    // The threads count their failures here and the test thread checks the sum after the joins,
    // which keeps assertions out of the workers.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures] {
            // The provider is released at the end of each pass, so a last release in one thread
            // keeps meeting a load in another. That is the moment when an initialise could slip in
            // ahead of the finalise.
            for (int i = 0; i < 300; ++i) {
                auto provider = load_provider(kModule, true);
                if (!provider || (*provider)->token_count() != 1) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(fake().get("initialize_while_initialised"), 0);
    // Only the balance is fixed. How many of the 1200 loads share an initialisation depends on
    // scheduling: with the failed load above, the count lies between 2 and 1201.
    EXPECT_EQ(fake().get("initialize_calls"), fake().get("finalize_calls"));
    EXPECT_EQ(LogCapture().count("C_Finalize"), 0u);
}

TEST_F(TokenProvider, ReleaseLogsAFailedFinalizeOnce) {
    struct Case {
        const char* knob;
        long value;
        const char* record;
    } cases[] = {
        {"finalize_rv", CKR_CRYPTOKI_NOT_INITIALIZED, "PKCS#11: C_Finalize: CKR_CRYPTOKI_NOT_INITIALIZED"},
        {"no_finalize", 1, "PKCS#11: C_Finalize: the provider has no C_Finalize"},
    };
    for (const auto& c : cases) {
        // SetUp runs once per test, not per table row, so each row clears the module and the log
        // for itself. Without this the second row would still have the first row's finalize_rv and
        // log line.
        fake().reset();
        LogCapture().clear();
        fake().set(c.knob, c.value);
        // The temporary provider is the only user, so its reset runs the release, and with it the
        // logging, before the next statement.
        load().reset();
        // The prefix is counted as well as the full line: together they show that the expected
        // record is there and that no second C_Finalize record stands beside it.
        EXPECT_EQ(LogCapture().count("PKCS#11: C_Finalize: "), 1u) << c.knob;
        EXPECT_EQ(LogCapture().count(c.record), 1u) << c.knob;
    }
}

// This return value counts as a successful load, but one that does not own the initialisation.
TEST_F(TokenProvider, AlreadyInitialisedLibraryLoadsAndIsLeftInitialised) {
    fake().set("initialize_rv", CKR_CRYPTOKI_ALREADY_INITIALIZED);
    auto provider = load();
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->token_count(), 1u);
    provider.reset();
    // Whoever initialised it still uses it: finalising would pull it from under them.
    EXPECT_EQ(fake().get("finalize_calls"), 0);
}

TEST_F(TokenProvider, LoadFailures) {
    struct Case {
        const char* knob;
        long value;
        // A std::string, not a const char*, because some of the expected messages are built from
        // kModule at run time.
        std::string message;
    } cases[] = {
        {"null_sign", 1, "the provider has no C_Sign"},
        {"slots", 0, "provider " + kModule + " returned no slots"},
        {"initialize_rv", CKR_GENERAL_ERROR,
         "C_Initialize for provider " + kModule + " failed: C_Initialize: CKR_GENERAL_ERROR"},
    };
    for (const auto& c : cases) {
        fake().reset();
        fake().set(c.knob, c.value);
        const auto provider = load_provider(kModule, true);
        // Fatal, because reading error() on the next line needs a failed result.
        ASSERT_FALSE(provider) << c.knob;
        EXPECT_EQ(provider.error().message, c.message);
    }
    const auto missing = load_provider("/nonexistent/p11.so", true);
    ASSERT_FALSE(missing);
    // rfind with position 0 can match only at the start, so this is a prefix test. What follows
    // the prefix is the loader's own text, which differs between systems.
    EXPECT_EQ(missing.error().message.rfind("dlopen /nonexistent/p11.so failed: ", 0), 0u)
        << missing.error().message;
}

TEST_F(TokenProvider, UninitialisedTokenIsSkippedAndLabelsAreTrimmed) {
    // Three slots with the first one uninitialised leave two tokens. Token indices count the
    // tokens kept, not the slots, so index 0 is "fake token 1".
    fake().set("slots", 3);
    fake().set("uninitialised_slot", 1);
    // The knob replaces the whole flag set. CKF_LOGIN_REQUIRED is absent here, which is why
    // login_required is expected to be false below.
    fake().set("token_flags", CKF_TOKEN_INITIALIZED | CKF_PROTECTED_AUTHENTICATION_PATH);
    auto provider = load();
    ASSERT_TRUE(provider);
    ASSERT_EQ(provider->token_count(), 2u);
    // PKCS#11 labels are fixed 32-byte fields padded with blanks; an exact match shows that the
    // padding is gone.
    EXPECT_EQ(provider->token(0).label, "fake token 1");
    EXPECT_EQ(provider->token(1).label, "fake token 2");
    EXPECT_FALSE(provider->token(0).login_required);
    EXPECT_TRUE(provider->token(0).protected_authentication_path);
    EXPECT_EQ(LogCapture().count("PKCS#11: ignoring uninitialised token in slot 7"), 1u);
}

// Adds ten objects. Five are listed (RSA, EC, two forms of one Ed25519 key, the certificate) and
// five are skipped, each with its own log line. Dropping duplicates is left to add_identities,
// which turns the five into three identities.
TEST_F(TokenProvider, ListsUsableKeysAndSaysWhyOthersAreSkipped) {
    const EcKey ec;
    const PkeyPtr ed(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    const Bytes ed_raw = octets_param(ed.get(), OSSL_PKEY_PARAM_PUB_KEY);
    Bytes ed_octets{0x04, 0x20};
    ed_octets.insert(ed_octets.end(), ed_raw.begin(), ed_raw.end());
    // A made-up modulus: no RSA arithmetic is done with it. The first byte 0xc1 has its top bit
    // set, so the number really fills 256 bytes and is 2048 bits long.
    Bytes modulus(256, 0x5b);
    modulus[0] = 0xc1;

    // A certificate of the EC key comes after the public-key objects and adds nothing new.
    fake().add_object({{CKA_CLASS, ulong_value(CKO_CERTIFICATE)},
                       {CKA_CERTIFICATE_TYPE, ulong_value(CKC_X_509)},
                       {CKA_ID, {0x02}},
                       {CKA_LABEL, text_value("ec cert")},
                       {CKA_VALUE, certificate_der(ec.pkey.get(), true)}});
    fake().add_object({{CKA_CLASS, ulong_value(CKO_CERTIFICATE)},
                       {CKA_CERTIFICATE_TYPE, ulong_value(CKC_X_509_ATTR_CERT)},
                       {CKA_LABEL, text_value("attr cert")}});
    // The label ends in a byte that is not valid UTF-8. It comes back as U+FFFD, the bytes EF BF
    // BD, so logs and comments stay valid text.
    fake().add_object({{CKA_CLASS, ulong_value(CKO_PUBLIC_KEY)},
                       {CKA_KEY_TYPE, ulong_value(CKK_RSA)},
                       {CKA_ID, {0x01}},
                       {CKA_LABEL, text_value("rsa\xff")},
                       {CKA_MODULUS, modulus},
                       {CKA_PUBLIC_EXPONENT, {0x01, 0x00, 0x01}}});
    add_ec_public(ec, {0x02}, "ec");
    // This key names its curve by a string instead of an object identifier. The literal is split
    // after \x0c because the following "ed" are hex digits and would be read as part of the
    // escape.
    fake().add_object({{CKA_CLASS, ulong_value(CKO_PUBLIC_KEY)},
                       {CKA_KEY_TYPE, ulong_value(CKK_EC_EDWARDS)},
                       {CKA_ID, {0x03}},
                       {CKA_LABEL, text_value("ed named")},
                       {CKA_EC_PARAMS, text_value("\x13\x0c"
                                                  "edwards25519")},
                       {CKA_EC_POINT, ed_octets}});
    // Same public key as the one before, but with the bare 32 bytes as its point and no CKA_ID,
    // which must give an empty id and not a failure.
    fake().add_object({{CKA_CLASS, ulong_value(CKO_PUBLIC_KEY)},
                       {CKA_KEY_TYPE, ulong_value(CKK_EC_EDWARDS)},
                       {CKA_LABEL, text_value("ed raw")},
                       {CKA_EC_PARAMS, {0x06, 0x03, 0x2B, 0x65, 0x70}},
                       {CKA_EC_POINT, ed_raw}});
    // The curve parameters alone make this key unusable; the point is the same one that the
    // accepted EC key has.
    fake().add_object({{CKA_CLASS, ulong_value(CKO_PUBLIC_KEY)},
                       {CKA_KEY_TYPE, ulong_value(CKK_EC)},
                       {CKA_LABEL, text_value("k1")},
                       {CKA_EC_PARAMS, {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x0A}},
                       {CKA_EC_POINT, ec.der_point()}});
    // An EC point without the OCTET STRING wrapper is refused, unlike the raw Ed25519 point above.
    fake().add_object({{CKA_CLASS, ulong_value(CKO_PUBLIC_KEY)},
                       {CKA_KEY_TYPE, ulong_value(CKK_EC)},
                       {CKA_LABEL, text_value("raw point")},
                       {CKA_EC_PARAMS, kP256Params},
                       {CKA_EC_POINT, ec.point}});
    fake().add_object({{CKA_CLASS, ulong_value(CKO_PUBLIC_KEY)}, {CKA_KEY_TYPE, ulong_value(CKK_DSA)}});
    fake().add_object({{CKA_CLASS, ulong_value(CKO_PUBLIC_KEY)}, {CKA_LABEL, text_value("no type")}});

    auto provider = load();
    ASSERT_TRUE(provider);
    const auto keys = list_keys(*provider, 0);
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].label, "rsa\xEF\xBF\xBD");
    EXPECT_EQ(std::get<RsaKind>(keys[0].kind).modulus_len, 256u);
    EXPECT_EQ(keys[1].public_key.algorithm, "ecdsa-sha2-nistp256");
    EXPECT_EQ(keys[2].public_key.algorithm, "ssh-ed25519");
    EXPECT_EQ(keys[2].public_key, keys[3].public_key);  // 34-byte OCTET STRING and raw 32 bytes
    EXPECT_TRUE(keys[3].id.empty());
    // The certificate was added first but is listed last, since public-key objects are gone
    // through before certificates. That order decides which label a duplicate key keeps.
    EXPECT_EQ(keys[4].label, "ec cert");
    EXPECT_EQ(keys[4].public_key, keys[1].public_key);
    EXPECT_EQ(keys[4].id, Bytes{0x02});

    EXPECT_EQ(LogCapture().count("PKCS#11: skipping unsupported certificate type 1"), 1u);
    EXPECT_EQ(LogCapture().count("PKCS#11: skipping unsupported key type " + std::to_string(CKK_DSA)), 1u);
    EXPECT_EQ(LogCapture().count("PKCS#11: skipping unsupported key type None"), 1u);
    const auto curve = LogCapture().find("PKCS#11: unsupported curve");
    ASSERT_NE(curve, std::string::npos);
    // The search starts at the curve message, so this also checks the order: first the reason,
    // then the key it belongs to.
    EXPECT_NE(LogCapture().find("PKCS#11: failed to fetch key 'k1'", curve), std::string::npos);
    EXPECT_EQ(LogCapture().count("PKCS#11: failed to fetch key 'raw point'"), 1u);

    std::vector<TokenKeyEntryPtr> identities;
    add_identities(identities, provider, 0, keys);
    add_identities(identities, provider, 0, keys);  // a second listing adds nothing
    // RSA, EC and Ed25519. Entries with an equal public key fold into the first one, so the EC
    // identity has the label "ec" and not "ec cert".
    ASSERT_EQ(identities.size(), 3u);
    EXPECT_EQ(identities[1]->comment, "ec (PKCS#11 token 'fake token 0')");
    // The EC key was offered four times, as key and certificate in two passes, yet it is logged
    // once.
    EXPECT_EQ(LogCapture().count(
                  {"PKCS#11: slot 0 (fake token 0): ecdsa-sha2-nistp256 ", keys[1].public_key.fingerprint}),
              1u);
}

// Signing through the signer from a thread of its own (the in-process agent's), with PIN
// questions answered on the runtime's executor.
class TokenSigning : public TokenProvider {
  protected:
    // As a fixture member it outlives the test body, and so the signers and tasks that the body
    // gives its executor.
    runtime::Runtime runtime_{1, 2};

    // Builds a new signer for each call, so a login that carries over to the next signature must
    // be remembered by the provider and not by the signer. The prompt holds a pointer to prompter,
    // which has to live until sign returns.
    Result<Bytes> sign_with(const TokenKeyEntryPtr& entry, PinPrompter& prompter, std::uint32_t flags = 0) {
        auto signer = make_token_signer(entry, PinPrompt{&prompter, "token.test", 22}, runtime_.executor());
        const Bytes data = {1, 2, 3};
        return signer->sign(data, flags);
    }
};

// The signature string's content of a signature blob.
Bytes signature_of(const Bytes& blob) {
    // The blob is a 4-byte length, the algorithm name, a 4-byte length and the signature. Only the
    // low two bytes of the first length are read, and the blob must be well formed. For
    // "ecdsa-sha2-nistp256", 19 characters, the content starts at 4 + 19 + 4 = 27.
    const std::size_t name = (std::size_t{blob[2]} << 8) | blob[3];
    return Bytes(blob.begin() + 4 + name + 4, blob.end());
}

TEST_F(TokenSigning, PinIsAskedOnceAndTheTokenSignsTheHash) {
    const EcKey ec;
    add_ec_public(ec, {0x02}, "ec");
    add_private({0x02}, CKK_EC);
    fake().set("sign_length", 64);  // P-256 answers 64 of the 132 bytes offered
    auto provider = load();
    const auto entry = only_entry(provider);
    ASSERT_TRUE(entry);
    PinPrompter prompter({answer("1234")});

    const auto first = sign_with(entry, prompter);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(fake().get("sign_capacity"), 132);
    // Plain CKM_ECDSA signs a digest it is given, so the hashing has to be done before the token
    // is called.
    EXPECT_EQ(fake().get("sign_mechanism"), static_cast<long>(CKM_ECDSA));
    EXPECT_EQ(std::string(fake().last_pin()), "1234");
    EXPECT_EQ(fake().get("login_user"), static_cast<long>(CKU_USER));
    EXPECT_TRUE(provider->token(0).logged_in.load());
    const auto questions = prompter.questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Enter PIN for 'fake token 0':");
    EXPECT_EQ(questions[0].kind, prompts::AuthKind::passphrase);
    EXPECT_EQ(questions[0].fields.at(0).echo, false);
    // r = 81..a0 (high bit: a zero byte in front), s = a1..c0.
    const Bytes sig = signature_of(*first);
    // The s half, a1..c0, has its high bit set too, so both numbers grow from 32 to 33 bytes. Each
    // has a 4-byte length in front, 74 bytes in total.
    EXPECT_EQ(sig.size(), 4 + 33 + 4 + 33u);
    EXPECT_EQ(sig[4], 0x00);
    EXPECT_EQ(sig[5], 0x81);

    // The login belongs to the token, so the second signature neither asks nor calls C_Login. The
    // prompter has no second answer to give.
    const auto second = sign_with(entry, prompter);
    ASSERT_TRUE(second);
    EXPECT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(fake().get("login_calls"), 1);
    EXPECT_EQ(LogCapture().count("PKCS#11: signed with a key from " + kModule), 2u);
}

TEST_F(TokenSigning, ShortAndRefusedSignatures) {
    Bytes modulus(256, 0x5b);
    modulus[0] = 0xc1;
    fake().add_object({{CKA_CLASS, ulong_value(CKO_PUBLIC_KEY)},
                       {CKA_KEY_TYPE, ulong_value(CKK_RSA)},
                       {CKA_ID, {0x01}},
                       {CKA_LABEL, text_value("rsa")},
                       {CKA_MODULUS, modulus},
                       {CKA_PUBLIC_EXPONENT, {0x01, 0x00, 0x01}}});
    add_private({0x01}, CKK_RSA, /*sign=*/false);  // found by the second search
    fake().set("token_flags", CKF_TOKEN_INITIALIZED);
    auto provider = load();
    const auto entry = only_entry(provider);
    ASSERT_TRUE(entry);
    PinPrompter prompter;

    // One byte short of the modulus. The result is padded with a zero on the left to 256 bytes, so
    // the token's first byte, 0x81, moves to index 1.
    fake().set("sign_length", 255);
    const auto short_one = sign_with(entry, prompter, kAgentSignRsaSha512);
    ASSERT_TRUE(short_one) << short_one.error().message;
    EXPECT_EQ(fake().get("sign_capacity"), 256);
    // CKM_RSA_PKCS only pads and signs what it is given. The hash chosen by the flag is therefore
    // not visible in the mechanism, but in the algorithm name of the blob, checked below.
    EXPECT_EQ(fake().get("sign_mechanism"), static_cast<long>(CKM_RSA_PKCS));
    const Bytes sig = signature_of(*short_one);
    ASSERT_EQ(sig.size(), 256u);
    EXPECT_EQ(sig[0], 0x00);
    EXPECT_EQ(sig[1], 0x81);
    EXPECT_EQ(Bytes(short_one->begin() + 4, short_one->begin() + 16), text_value("rsa-sha2-512"));
    EXPECT_TRUE(prompter.questions().empty());  // no login required

    fake().set("sign_rv", CKR_BUFFER_TOO_SMALL);
    const auto refused = sign_with(entry, prompter);
    ASSERT_FALSE(refused);
    // The error has the return value in decimal: CKR_BUFFER_TOO_SMALL is 0x150, which is 336.
    EXPECT_EQ(refused.error().message, "C_Sign failed: 336");
    EXPECT_EQ(fake().get("sign_calls"), 2);  // one call per signature, never a size query first
}

TEST_F(TokenSigning, EdDsaSignatureOfTheWrongSizeIsRefused) {
    const PkeyPtr ed(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    fake().add_object({{CKA_CLASS, ulong_value(CKO_PUBLIC_KEY)},
                       {CKA_KEY_TYPE, ulong_value(CKK_EC_EDWARDS)},
                       {CKA_ID, {0x03}},
                       {CKA_EC_PARAMS, {0x06, 0x03, 0x2B, 0x65, 0x70}},
                       {CKA_EC_POINT, octets_param(ed.get(), OSSL_PKEY_PARAM_PUB_KEY)}});
    add_private({0x03}, CKK_EC_EDWARDS);
    fake().set("token_flags", CKF_TOKEN_INITIALIZED);
    // An Ed25519 signature is exactly 64 bytes of two fixed halves, so a short one cannot be
    // repaired by padding as with RSA.
    fake().set("sign_length", 63);
    auto provider = load();
    PinPrompter prompter;
    const auto result = sign_with(only_entry(provider), prompter);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "bad signature length: 63");
    EXPECT_EQ(fake().get("sign_mechanism"), static_cast<long>(CKM_EDDSA));
    EXPECT_EQ(fake().get("sign_capacity"), 64);
}

TEST_F(TokenSigning, AlwaysAuthenticateKeyLogsInForEachSignatureAskingOnce) {
    const EcKey ec;
    add_ec_public(ec, {0x02}, "ec");
    add_private({0x02}, CKK_EC, true, /*always_authenticate=*/true);
    fake().set("sign_length", 64);
    auto provider = load();
    const auto entry = only_entry(provider);
    PinPrompter prompter({answer("1234"), answer("5678")});

    ASSERT_TRUE(sign_with(entry, prompter));
    // Login(1) is the normal user login and Login(2) the context-specific one, which PKCS#11 wants
    // between SignInit and Sign. One question serves both logins of the first signature.
    EXPECT_EQ(std::string(fake().events()), "Login(1) SignInit Login(2) Sign ");
    EXPECT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(std::string(fake().last_pin()), "1234");
    EXPECT_EQ(LogCapture().count("PKCS#11: always-auth key"), 0u);

    ASSERT_TRUE(sign_with(entry, prompter));
    // The record accumulates, so the first signature's calls are repeated in front. The user login
    // still holds and is not made again, but the context-specific login is needed anew and takes a
    // fresh PIN, "5678".
    EXPECT_EQ(std::string(fake().events()), "Login(1) SignInit Login(2) Sign SignInit Login(2) Sign ");
    EXPECT_EQ(prompter.questions().size(), 2u);
    EXPECT_EQ(std::string(fake().last_pin()), "5678");
    EXPECT_EQ(LogCapture().count("PKCS#11: always-auth key"), 1u);

    // Nobody answers the third time.
    const auto third = sign_with(entry, prompter);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().message, "login failed for always-auth key: no pin specified");
}

TEST_F(TokenSigning, OneIdForTwoPrivateKeysFindsNone) {
    const EcKey ec;
    add_ec_public(ec, {0x02}, "ec");
    add_private({0x02}, CKK_EC);
    // The second object has the same id and type, so the search has two matches and nothing to
    // choose by. It reports no key instead of taking either one.
    add_private({0x02}, CKK_EC);
    fake().set("session_logged_in", 1);
    auto provider = load();
    PinPrompter prompter;
    const auto entry = only_entry(provider);
    const auto result = sign_with(entry, prompter);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "cannot find private key");
    // The session was in a user state already: nobody was asked, the flag is set.
    EXPECT_TRUE(prompter.questions().empty());
    EXPECT_EQ(fake().get("login_calls"), 0);
    EXPECT_TRUE(provider->token(0).logged_in.load());
}

// Each row stops before a signature is made. The rows cover no permission to ask, no answer given,
// and a PIN the token rejects; common rejections are put in words, others keep the name of the
// return value.
TEST_F(TokenSigning, LoginFailures) {
    struct Case {
        bool interactive;
        CK_FLAGS flags;
        long login_rv;
        // A nullopt stands for a question nobody answered, an empty vector for an answer without
        // any field. Both must end as "no pin specified".
        std::deque<prompts::AuthAnswers> answers;
        std::string message;
    } cases[] = {
        {false, CKF_LOGIN_REQUIRED, CKR_OK, {}, "login failed: need pin entry"},
        {false,
         CKF_LOGIN_REQUIRED | CKF_PROTECTED_AUTHENTICATION_PATH,
         CKR_OK,
         {},
         "login failed: need pin entry on reader keypad"},
        {true, CKF_LOGIN_REQUIRED, CKR_OK, {std::nullopt}, "login failed: no pin specified"},
        {true, CKF_LOGIN_REQUIRED, CKR_OK, {std::vector<std::string>{}}, "login failed: no pin specified"},
        {true,
         CKF_LOGIN_REQUIRED,
         CKR_PIN_INCORRECT,
         {answer("0000")},
         "login failed: PKCS#11 login failed: PIN incorrect"},
        {true,
         CKF_LOGIN_REQUIRED,
         CKR_PIN_LOCKED,
         {answer("0000")},
         "login failed: PKCS#11 login failed: PIN locked"},
        {true,
         CKF_LOGIN_REQUIRED,
         CKR_PIN_LEN_RANGE,
         {answer("0")},
         "login failed: PKCS#11 login failed: PIN length out of range"},
        {true,
         CKF_LOGIN_REQUIRED,
         CKR_PIN_EXPIRED,
         {answer("0000")},
         "login failed: PKCS#11 login failed: C_Login: CKR_PIN_EXPIRED"},
    };
    // Generated once: resetting the module does not touch this key, and just its objects have to
    // be added again.
    const EcKey ec;
    for (auto& c : cases) {
        fake().reset();
        add_ec_public(ec, {0x02}, "ec");
        add_private({0x02}, CKK_EC);
        // CKF_TOKEN_INITIALIZED is added to each row because the knob replaces all flags. Without
        // it the token would be skipped as uninitialised and there would be no key to sign with.
        fake().set("token_flags", static_cast<long>(CKF_TOKEN_INITIALIZED | c.flags));
        fake().set("login_rv", c.login_rv);
        // Whether questions are allowed is settled when the provider is loaded, not when a
        // signature is asked for.
        auto provider = load(c.interactive);
        PinPrompter prompter(c.answers);
        const auto result = sign_with(only_entry(provider), prompter);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message, c.message);
        // A failed login must leave the flag clear, or the next signature would skip the login.
        EXPECT_FALSE(provider->token(0).logged_in.load()) << c.message;
        EXPECT_EQ(fake().get("sign_calls"), 0) << c.message;
    }
}

TEST_F(TokenSigning, KeypadReaderLogsInWithoutAPin) {
    fake().set("token_flags", CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_PROTECTED_AUTHENTICATION_PATH);
    auto provider = load();
    PinPrompter prompter;
    const auto status =
        runtime_.block_on(ensure_token_login(provider, 0, kUserNormal, PinPrompt{&prompter, "h", 22}));
    ASSERT_TRUE(status) << status.error().message;
    // A null PIN is how PKCS#11 tells the module to collect it on the reader's own keypad. The
    // prompter has no answers, and none is asked for.
    EXPECT_EQ(fake().get("login_pin_null"), 1);
    EXPECT_TRUE(prompter.questions().empty());
    EXPECT_TRUE(provider->token(0).logged_in.load());
    EXPECT_EQ(LogCapture().count("PKCS#11: deferring PIN entry to reader keypad."), 1u);
}

TEST_F(TokenSigning, EnsureTokenLoginAsksAndSetsTheFlag) {
    fake().set("login_rv", CKR_USER_ALREADY_LOGGED_IN);  // counts as success
    // token_flags keeps its default here, which calls for a login with a typed PIN, as the single
    // question below shows.
    auto provider = load();
    PinPrompter prompter({answer("24680")});
    const auto status =
        runtime_.block_on(ensure_token_login(provider, 0, kUserNormal, PinPrompt{&prompter, "h", 22}));
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(std::string(fake().last_pin()), "24680");
    EXPECT_EQ(fake().get("login_pin_null"), 0);
    EXPECT_TRUE(provider->token(0).logged_in.load());
    EXPECT_EQ(prompter.questions().size(), 1u);
}

class TokenGathering : public TokenSigning {
  protected:
    // Runs the gathering task to its end on the runtime. The path is taken by value so that it can
    // be moved into the task, and prompter only has to outlive this call.
    std::vector<TokenKeyEntryPtr> gather(PinPrompter& prompter, bool batch_mode = false,
                                         std::string path = kModule) {
        return runtime_.block_on(
            gather_token_keys(std::move(path), batch_mode, PinPrompt{&prompter, "h", 22}));
    }
};

TEST_F(TokenGathering, LogsInOnlyUntilAKeyIsFound) {
    // Two tokens that show their keys only after a login: the first login finds the key, so the
    // second token is not logged in to (its listing finds the same key, listed once).
    const EcKey ec;
    add_ec_public(ec, {0x02}, "ec");
    fake().set("slots", 2);
    fake().set("objects_need_login", 1);
    // Two answers are ready though one is expected to be used. A needless login to the second
    // token would then succeed and show up in the counts.
    PinPrompter prompter({answer("1234"), answer("1234")});
    const auto keys = gather(prompter);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]->token_index, 0u);
    EXPECT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(fake().get("login_calls"), 1);
    EXPECT_EQ(LogCapture().count("PKCS11Provider " + kModule + ": 1 key(s)"), 1u);
}

TEST_F(TokenGathering, NoLoginInBatchModeOrForATokenWithoutLogin) {
    const EcKey ec;
    add_ec_public(ec, {0x02}, "ec");
    fake().set("objects_need_login", 1);
    PinPrompter prompter({answer("1234")});
    // Batch mode forbids questions, so the hidden key stays hidden, and the result is an empty
    // list with a logged count of 0.
    EXPECT_TRUE(gather(prompter, /*batch_mode=*/true).empty());
    EXPECT_EQ(LogCapture().count("PKCS11Provider " + kModule + ": 0 key(s)"), 1u);
    fake().set("token_flags", CKF_TOKEN_INITIALIZED);
    // Questions are allowed this time, but the token does not call for a login, so finding nothing
    // is no reason to ask. The one answer is still unused after both runs.
    EXPECT_TRUE(gather(prompter).empty());
    EXPECT_TRUE(prompter.questions().empty());
    EXPECT_EQ(fake().get("login_calls"), 0);
}

TEST_F(TokenGathering, FailuresAreLoggedAndGiveNoKeys) {
    PinPrompter prompter({answer("0000")});
    fake().set("login_rv", CKR_PIN_INCORRECT);
    // A wrong PIN does not surface as an error to the caller: it gives an empty list, and the log
    // line is the only trace of the reason.
    EXPECT_TRUE(gather(prompter).empty());
    EXPECT_EQ(LogCapture().count("PKCS#11: login failed: PKCS#11 login failed: PIN incorrect"), 1u);

    EXPECT_TRUE(gather(prompter, false, "/nonexistent/p11.so").empty());
    EXPECT_EQ(LogCapture().count("PKCS11Provider /nonexistent/p11.so: dlopen /nonexistent/p11.so failed: "),
              1u);
}

}  // namespace
}  // namespace quorv::ssh::pkcs11
