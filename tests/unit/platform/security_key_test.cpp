// The fake authenticator keeps the rules of a real key that the unlock relies on, and the
// libfido2 device reports a missing key as such.
#include <gtest/gtest.h>

#include "platform/security_key.hpp"

namespace quorv::platform {
namespace {

// The request asks for user verification with PIN 1234, so the fake key needs `set_pin("1234")`
// before it is used.
MakeCredentialRequest make_request(std::string rp = "rp.example") {
    MakeCredentialRequest r;
    r.rp_id = std::move(rp);
    r.hmac_secret = true;
    r.cred_protect = CredProtect::uv_required;
    r.user_verification = true;
    r.pin = "1234";
    return r;
}

// The salt is the same in each request (bytes 1, 2, 3, then zeros), so a difference between two
// secrets can come from the credential alone.
AssertionRequest assert_request(const Bytes& id, std::string pin = "1234", std::string rp = "rp.example") {
    AssertionRequest r;
    r.rp_id = std::move(rp);
    r.allow = {id};
    r.hmac_salt = std::array<std::uint8_t, 32>{1, 2, 3};
    r.user_verification = true;
    r.pin = std::move(pin);
    return r;
}

TEST(FakeAuthenticator, HmacSecretIsPerCredentialAndStable) {
    FakeAuthenticator key;
    key.set_pin("1234");
    auto a = key.make_credential(make_request());
    // The same request as for `a`, with no exclude list, so it yields a second credential instead
    // of a refusal.
    auto b = key.make_credential(make_request());
    ASSERT_TRUE(a.ok() && b.ok());
    auto first = key.get_assertion(assert_request(*a.value));
    auto again = key.get_assertion(assert_request(*a.value));
    auto other = key.get_assertion(assert_request(*b.value));
    ASSERT_TRUE(first.ok() && again.ok() && other.ok());
    EXPECT_EQ(first.value->credential_id, *a.value);
    EXPECT_TRUE(std::equal(first.value->hmac_secret->span().begin(), first.value->hmac_secret->span().end(),
                           again.value->hmac_secret->data()));
    EXPECT_FALSE(std::equal(first.value->hmac_secret->span().begin(), first.value->hmac_secret->span().end(),
                            other.value->hmac_secret->data()));
}

TEST(FakeAuthenticator, ExcludeRelyingPartyAndUserVerification) {
    FakeAuthenticator key;
    key.set_pin("1234");
    auto a = key.make_credential(make_request());
    MakeCredentialRequest again = make_request();
    // Naming the existing credential here is what turns the same request into an `excluded` error.
    again.exclude = {*a.value};
    EXPECT_EQ(key.make_credential(again).error->kind, DeviceError::Kind::excluded);
    // The id is in the allow list and the PIN is right, but the credential was made for
    // rp.example, so under another relying party it does not count.
    EXPECT_EQ(key.get_assertion(assert_request(*a.value, "1234", "other.example")).error->kind,
              DeviceError::Kind::no_credentials);
    // An empty PIN means none was given and a wrong one is reported differently, so a caller can
    // tell when to ask and when to ask again.
    EXPECT_EQ(key.get_assertion(assert_request(*a.value, "")).error->kind, DeviceError::Kind::pin_required);
    EXPECT_EQ(key.get_assertion(assert_request(*a.value, "0000")).error->kind,
              DeviceError::Kind::pin_invalid);
    // The PIN is correct this time, so the request gets as far as the touch, and the cancelled
    // touch decides the result.
    key.set_touch(FakeAuthenticator::Touch::cancel);
    EXPECT_EQ(key.get_assertion(assert_request(*a.value)).error->kind, DeviceError::Kind::cancelled);
}

TEST(Fido2Device, NoKeyPluggedIn) {
    // This talks to the libfido2 device and not to the fake, so it expects a machine with no key
    // plugged in.
    auto device = fido2_security_keys();
    EXPECT_TRUE(device->supported());
    auto made = device->make_credential(make_request());
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error->kind, DeviceError::Kind::no_device);
    device->cancel();  // nothing waiting: harmless
}

}  // namespace
}  // namespace quorv::platform
