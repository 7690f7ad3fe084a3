// The in-process fake authenticator of the tests.
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "crypto/digest.hpp"
#include "crypto/random.hpp"
#include "platform/security_key.hpp"

namespace quorv::platform {

namespace {
// Lays out 37 bytes: the 32-byte hash of the relying party id, one flag byte and the counter with
// its highest byte first, so 258 becomes 00 00 01 02.
Bytes authenticator_data(std::string_view rp_id, std::uint8_t flags, std::uint32_t counter) {
    const auto rp_hash =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(rp_id.data()), rp_id.size()));
    Bytes data(rp_hash.begin(), rp_hash.end());
    data.push_back(flags);
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(counter >> shift));
    return data;
}
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A new key pair: its DER private key and its public key as the authenticator reports it.
bool generate_key_pair(CoseAlgorithm algorithm, Bytes& private_der, Bytes& public_key) {
    Pkey key(algorithm == CoseAlgorithm::eddsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")
                                               : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) return false;
    unsigned char* der = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer itself, so it has to be released
    // here; the clearing free also wipes the private key from it.
    const int der_len = i2d_PrivateKey(key.get(), &der);
    if (der_len <= 0) return false;
    private_der.assign(der, der + der_len);
    OPENSSL_clear_free(der, static_cast<std::size_t>(der_len));
    public_key.resize(128);
    // Goes in as the room available and comes back as the bytes used: 65 for a P-256 point, 32 for
    // Ed25519. The vector is then cut to that, or emptied on failure.
    std::size_t length = public_key.size();
    const int ok = algorithm == CoseAlgorithm::eddsa
                       ? EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &length)
                       : EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                                         public_key.data(), public_key.size(), &length);
    public_key.resize(ok ? length : 0);
    return ok == 1;
}

// ES256 signs SHA-256 of the message (DER signature), EdDSA the message itself.
Bytes sign_message(CoseAlgorithm algorithm, const Bytes& private_der, const Bytes& message) {
    // d2i_AutoPrivateKey moves the pointer it is given past the key, so it gets a copy. An empty
    // result from this function means failure; get_assertion() tests for it.
    const unsigned char* p = private_der.data();
    Pkey key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(private_der.size())));
    if (!key) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 hashes internally and accepts no separate digest. It also needs the one-shot
    // EVP_DigestSign used below instead of update and final calls.
    const EVP_MD* md = algorithm == CoseAlgorithm::eddsa ? nullptr : EVP_sha256();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key.get()) != 1) return {};
    std::size_t length = 0;
    // Without a buffer the call only reports the largest possible size. A DER signature for ES256
    // varies in length and may come out shorter, hence the second resize below.
    if (EVP_DigestSign(ctx.get(), nullptr, &length, message.data(), message.size()) != 1) return {};
    Bytes signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1) return {};
    signature.resize(length);
    return signature;
}

}  // namespace

// Expects `lock` to hold mutex_. No error means the key was touched.
std::optional<DeviceError> FakeAuthenticator::await_touch(std::unique_lock<std::mutex>& lock) {
    switch (touch_) {
        case Touch::accept:
            return std::nullopt;
        case Touch::cancel:
            return DeviceError{DeviceError::Kind::cancelled, "the user did not touch the key"};
        case Touch::wait_for_cancel:
            waiting_ = true;
            // Waiting releases the mutex, so cancel() and waiting() can get in from other threads.
            // The predicate keeps a spurious wake-up from ending the request.
            cancelled_cv_.wait(lock, [&] { return cancel_requested_; });
            waiting_ = false;
            // Used up here, or the next waiting request would end at once.
            cancel_requested_ = false;
            return DeviceError{DeviceError::Kind::cancelled, "the request was cancelled"};
    }
    return std::nullopt;
}

DeviceResult<Bytes> FakeAuthenticator::make_credential(const MakeCredentialRequest& request) {
    std::unique_lock lock(mutex_);
    // Recorded ahead of the checks, so a test can also look at a request that was refused.
    last_make_ = request;
    using R = DeviceResult<Bytes>;
    if (!plugged_in_) return R::failure(DeviceError::Kind::no_device, "no security key was found");
    if (request.hmac_secret && !hmac_secret_)
        return R::failure(DeviceError::Kind::unsupported, "the key does not support hmac-secret");
    if (pin_ && request.pin.empty())
        return R::failure(DeviceError::Kind::pin_required, "the key needs its PIN");
    if (pin_ && request.pin != *pin_) return R::failure(DeviceError::Kind::pin_invalid, "the PIN is wrong");
    // The PIN is this key's only means of verifying the user. With one set, the checks above have
    // already matched it.
    if (request.user_verification && !pin_)
        return R::failure(DeviceError::Kind::unsupported, "the key cannot verify the user");
    for (const Bytes& id : request.exclude) {
        auto it = credentials_.find(id);
        // A listed id counts only under the relying party it was made for. The check comes before
        // the touch, so an excluded request does not wait for the user.
        if (it != credentials_.end() && it->second.rp_id == request.rp_id)
            return R::failure(DeviceError::Kind::excluded, "the key already holds an excluded credential");
    }
    if (auto refused = await_touch(lock)) return R{std::nullopt, refused};
    Bytes id = crypto::random_bytes(32);
    Credential credential{request.rp_id, {}, request.cred_protect, request.algorithm, {}, {}};
    // This secret later keys the HMAC over the caller's salt, so each credential gives its own
    // output for the same salt.
    crypto::fill_random(credential.secret);
    // Fails before anything is stored, so credentials_ stays as it was.
    if (!generate_key_pair(request.algorithm, credential.private_key, credential.public_key))
        return R::failure(DeviceError::Kind::failed, "the key pair could not be made");
    credentials_.emplace(id, credential);
    return R{id, std::nullopt};
}

DeviceResult<Assertion> FakeAuthenticator::get_assertion(const AssertionRequest& request) {
    std::unique_lock lock(mutex_);
    last_assert_ = request;
    using R = DeviceResult<Assertion>;
    if (!plugged_in_) return R::failure(DeviceError::Kind::no_device, "no security key was found");
    if (pin_ && request.pin.empty())
        return R::failure(DeviceError::Kind::pin_required, "the key needs its PIN");
    if (pin_ && request.pin != *pin_) return R::failure(DeviceError::Kind::pin_invalid, "the PIN is wrong");
    // A key with a PIN gets this far only when the request carried the right one, so having a PIN
    // is the same as having verified the user.
    const bool verified = pin_.has_value();
    const Credential* found = nullptr;
    Bytes found_id;
    // The caller's order decides: the first id that fits is used. An empty list finds nothing and
    // ends as no_credentials.
    for (const Bytes& id : request.allow) {
        auto it = credentials_.find(id);
        if (it == credentials_.end() || it->second.rp_id != request.rp_id) continue;
        // A credential that requires user verification stays hidden without it.
        if (it->second.protection == CredProtect::uv_required && !verified) continue;
        found = &it->second;
        found_id = id;
        break;
    }
    if (!found) return R::failure(DeviceError::Kind::no_credentials, "the key holds none of the credentials");
    if (auto refused = await_touch(lock)) return R{std::nullopt, refused};
    Assertion assertion;
    assertion.credential_id = found_id;
    // Bit 0x01 says the user was present, 0x04 that the user was verified: 0x01 without a PIN,
    // 0x05 with one.
    const std::uint8_t flags = static_cast<std::uint8_t>(0x01 | (verified ? 0x04 : 0x00));
    // One counter serves all credentials and moves only after the touch; the first assertion
    // carries 1.
    assertion.authenticator_data = authenticator_data(request.rp_id, flags, ++counter_);
    Bytes signed_part = assertion.authenticator_data;
    // The order is fixed, since a verifier rebuilds the same bytes: 37 of authenticator data, then
    // the 32-byte client data hash, 69 in all.
    signed_part.insert(signed_part.end(), request.client_data_hash.begin(), request.client_data_hash.end());
    assertion.signature = sign_message(found->algorithm, found->private_key, signed_part);
    if (assertion.signature.empty()) return R::failure(DeviceError::Kind::failed, "the signature failed");
    // Without support the assertion still succeeds and just lacks the secret, whereas
    // make_credential() refuses. The same credential and salt give the same output each time.
    if (request.hmac_salt && hmac_secret_) {
        const auto output = crypto::hmac_sha256(found->secret, *request.hmac_salt);
        assertion.hmac_secret = crypto::SecretBytes::copy_of(output);
    }
    return R{std::move(assertion), std::nullopt};
}

void FakeAuthenticator::cancel() {
    {
        std::lock_guard lock(mutex_);
        // A cancel kept for later would end the next waiting request before it began. waiting_ is
        // set under the mutex that the wait releases, so a caller that saw waiting() return true
        // will not cancel too early.
        if (!waiting_) return;  // like a real key: only a request in progress is cancelled
        cancel_requested_ = true;
    }
    cancelled_cv_.notify_all();
}

// Applies from the next touch on; a request that is already waiting still ends only through
// cancel().
void FakeAuthenticator::set_touch(Touch touch) {
    std::lock_guard lock(mutex_);
    touch_ = touch;
}

// Passing none takes the PIN away, after which requests that ask make_credential() for user
// verification are refused.
void FakeAuthenticator::set_pin(std::optional<std::string> pin) {
    std::lock_guard lock(mutex_);
    pin_ = std::move(pin);
}

// Read anew by each request, so it also affects credentials made earlier.
void FakeAuthenticator::set_hmac_secret_support(bool supported) {
    std::lock_guard lock(mutex_);
    hmac_secret_ = supported;
}

void FakeAuthenticator::set_plugged_in(bool plugged_in) {
    std::lock_guard lock(mutex_);
    plugged_in_ = plugged_in;
}

std::size_t FakeAuthenticator::credential_count() const {
    std::lock_guard lock(mutex_);
    return credentials_.size();
}

std::optional<Bytes> FakeAuthenticator::public_key(const Bytes& credential_id) const {
    std::lock_guard lock(mutex_);
    auto it = credentials_.find(credential_id);
    if (it == credentials_.end()) return std::nullopt;
    return it->second.public_key;
}

// None until the first request arrives; after that a copy, PIN included, that later requests do
// not change.
std::optional<MakeCredentialRequest> FakeAuthenticator::last_make_credential() const {
    std::lock_guard lock(mutex_);
    return last_make_;
}

std::optional<AssertionRequest> FakeAuthenticator::last_assertion() const {
    std::lock_guard lock(mutex_);
    return last_assert_;
}

// Lets a test hold back its cancel() until the request on the other thread has reached the wait.
bool FakeAuthenticator::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

}  // namespace quorv::platform
