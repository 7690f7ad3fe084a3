// Security keys through libfido2: the first key found answers each request. The open device is
// kept while a request waits for the touch, so that cancel() from another thread reaches it.
#include <fido.h>
#include <fido/credman.h>

#include <mutex>

#include "platform/security_key.hpp"

namespace quorv::platform {

namespace {

// Folds libfido2's codes into the few kinds a caller can act on, keeping the library's own text as
// detail. A timeout, a refusal at the key and a cancel() all come out as cancelled. Codes not
// listed become failed. Callers pass only codes other than FIDO_OK.
DeviceError error_of(int code) {
    using K = DeviceError::Kind;
    const std::string detail = fido_strerr(code);
    switch (code) {
        case FIDO_ERR_KEEPALIVE_CANCEL:
        case FIDO_ERR_ACTION_TIMEOUT:
        case FIDO_ERR_USER_ACTION_TIMEOUT:
        case FIDO_ERR_OPERATION_DENIED:
            return {K::cancelled, detail};
        case FIDO_ERR_CREDENTIAL_EXCLUDED:
            return {K::excluded, detail};
        case FIDO_ERR_NO_CREDENTIALS:
            return {K::no_credentials, detail};
        case FIDO_ERR_UNSUPPORTED_EXTENSION:
        case FIDO_ERR_UNSUPPORTED_OPTION:
        case FIDO_ERR_UNSUPPORTED_ALGORITHM:
            return {K::unsupported, detail};
        case FIDO_ERR_PIN_REQUIRED:
        case FIDO_ERR_PIN_NOT_SET:
            return {K::pin_required, detail};
        case FIDO_ERR_PIN_INVALID:
        case FIDO_ERR_PIN_AUTH_INVALID:
            return {K::pin_invalid, detail};
        // Blocked built-in verification shares the kind of a blocked PIN.
        case FIDO_ERR_PIN_BLOCKED:
        case FIDO_ERR_PIN_AUTH_BLOCKED:
        case FIDO_ERR_UV_BLOCKED:
            return {K::pin_blocked, detail};
        default:
            return {K::failed, detail};
    }
}

// The library hands the authenticator data out as a CBOR byte string; this is its content.
Bytes unwrap_cbor_bytes(const unsigned char* p, std::size_t n) {
    // The top three bits of the first byte are the CBOR major type, and 2 is a byte string.
    // Anything else, or no input, gives an empty result.
    if (!p || n == 0 || (p[0] >> 5) != 2) return {};
    const unsigned info = p[0] & 0x1f;
    std::size_t header = 1, length = info;
    // Low bits below 24 are the length itself; 24 to 27 mean that 1, 2, 4 or 8 big-endian length
    // bytes follow. For 0x58 0x25, info is 24, extra 1, header 2 and length 37; for 0x59 0x01
    // 0x00, header is 3 and length 256.
    if (info >= 24 && info <= 27) {
        const std::size_t extra = std::size_t{1} << (info - 24);
        if (n < 1 + extra) return {};
        length = 0;
        for (std::size_t i = 0; i < extra; ++i) length = (length << 8) | p[1 + i];
        header += extra;
    } else if (info > 27) {
        // 28 to 30 are reserved and 31 marks an indefinite length, which has no single run of
        // content to return.
        return {};
    }
    // header never exceeds n here, so the subtraction cannot wrap, whereas header + length could
    // with an 8-byte length. Bytes after the string are ignored.
    if (n - header < length) return {};
    return Bytes(p + header, p + header + length);
}

// Closes before freeing, as the library requires. A device whose open failed also ends here; the
// error that closing it returns is ignored. The free functions take a pointer to the pointer, so
// they get the address of the local copy.
struct DevDeleter {
    void operator()(fido_dev_t* dev) const {
        fido_dev_close(dev);
        fido_dev_free(&dev);
    }
};
struct CredDeleter {
    void operator()(fido_cred_t* cred) const { fido_cred_free(&cred); }
};
struct AssertDeleter {
    void operator()(fido_assert_t* assertion) const { fido_assert_free(&assertion); }
};
using DevPtr = std::unique_ptr<fido_dev_t, DevDeleter>;

// Each request fills in a libfido2 object, opens a device through open_first(), blocks in the
// library call and then gives the device back through release(). mutex_ guards active_, the one
// thing cancel() shares with the requesting thread.
class Fido2SecurityKeys final : public SecurityKeyDevice {
  public:
    // fido_init must run before other libfido2 calls in a thread; 0 leaves debug output off.
    Fido2SecurityKeys() { fido_init(0); }

    // Says only that this backend exists; a missing key shows up later as no_device from
    // open_first().
    bool supported() const override { return true; }

    DeviceResult<Bytes> make_credential(const MakeCredentialRequest& request) override {
        using R = DeviceResult<Bytes>;
        std::unique_ptr<fido_cred_t, CredDeleter> cred(fido_cred_new());
        if (!cred) return R::failure(DeviceError::Kind::failed, "out of memory");
        // r carries the first failure through the chain: each later step runs only while it is
        // FIDO_OK, so one check at the end covers them all.
        int r = fido_cred_set_type(cred.get(),
                                   request.algorithm == CoseAlgorithm::eddsa ? COSE_EDDSA : COSE_ES256);
        if (r == FIDO_OK)
            r = fido_cred_set_clientdata_hash(cred.get(), request.client_data_hash.data(),
                                              request.client_data_hash.size());
        if (r == FIDO_OK) r = fido_cred_set_rp(cred.get(), request.rp_id.c_str(), request.rp_name.c_str());
        if (r == FIDO_OK)
            r = fido_cred_set_user(cred.get(), request.user_id.data(), request.user_id.size(),
                                   request.user_name.c_str(), request.user_display_name.c_str(), nullptr);
        int extensions = 0;
        if (request.hmac_secret) extensions |= FIDO_EXT_HMAC_SECRET;
        if (request.cred_protect != CredProtect::none) extensions |= FIDO_EXT_CRED_PROTECT;
        if (r == FIDO_OK && extensions) r = fido_cred_set_extensions(cred.get(), extensions);
        // The enum value goes to the library as it is, so the CredProtect enumerators must equal
        // libfido2's protection levels.
        if (r == FIDO_OK && request.cred_protect != CredProtect::none)
            r = fido_cred_set_prot(cred.get(), static_cast<int>(request.cred_protect));
        if (r == FIDO_OK)
            r = fido_cred_set_rk(cred.get(), request.resident_key ? FIDO_OPT_TRUE : FIDO_OPT_FALSE);
        // With a PIN the verification comes from it; without, ask the key's built-in method.
        if (r == FIDO_OK && request.user_verification && request.pin.empty())
            r = fido_cred_set_uv(cred.get(), FIDO_OPT_TRUE);
        // A key that already holds one of these ids refuses with FIDO_ERR_CREDENTIAL_EXCLUDED,
        // which error_of() reports as excluded.
        for (const Bytes& id : request.exclude)
            if (r == FIDO_OK) r = fido_cred_exclude(cred.get(), id.data(), id.size());
        if (r != FIDO_OK) return R{std::nullopt, error_of(r)};

        // The device is opened only once the request is complete, so a bad parameter fails without
        // touching a key.
        auto dev = open_first(request.timeout_ms);
        if (!dev.ok()) return R{std::nullopt, dev.error};
        r = fido_dev_make_cred(dev.value->get(), cred.get(),
                               request.pin.empty() ? nullptr : request.pin.c_str());
        // Given back before r is looked at, so a failed request also clears active_ and closes the
        // device.
        release(std::move(*dev.value));
        if (r != FIDO_OK) return R{std::nullopt, error_of(r)};
        // The id points into cred, so it is copied out before cred is freed on return.
        const unsigned char* id = fido_cred_id_ptr(cred.get());
        return R{Bytes(id, id + fido_cred_id_len(cred.get())), std::nullopt};
    }

    DeviceResult<Assertion> get_assertion(const AssertionRequest& request) override {
        using R = DeviceResult<Assertion>;
        std::unique_ptr<fido_assert_t, AssertDeleter> assertion(fido_assert_new());
        if (!assertion) return R::failure(DeviceError::Kind::failed, "out of memory");
        int r = fido_assert_set_rp(assertion.get(), request.rp_id.c_str());
        if (r == FIDO_OK)
            r = fido_assert_set_clientdata_hash(assertion.get(), request.client_data_hash.data(),
                                                request.client_data_hash.size());
        // With an empty allow list the key looks for discoverable credentials of the relying party
        // instead.
        for (const Bytes& id : request.allow)
            if (r == FIDO_OK) r = fido_assert_allow_cred(assertion.get(), id.data(), id.size());
        // The salt is sent only when the request has one; the key derives the secret read back
        // below from it.
        if (r == FIDO_OK && request.hmac_salt) {
            r = fido_assert_set_extensions(assertion.get(), FIDO_EXT_HMAC_SECRET);
            if (r == FIDO_OK)
                r = fido_assert_set_hmac_salt(assertion.get(), request.hmac_salt->data(),
                                              request.hmac_salt->size());
        }
        // With user presence off, the key is asked to answer without a touch.
        if (r == FIDO_OK)
            r = fido_assert_set_up(assertion.get(), request.user_presence ? FIDO_OPT_TRUE : FIDO_OPT_FALSE);
        if (r == FIDO_OK && request.user_verification && request.pin.empty())
            r = fido_assert_set_uv(assertion.get(), FIDO_OPT_TRUE);
        if (r != FIDO_OK) return R{std::nullopt, error_of(r)};

        auto dev = open_first(request.timeout_ms);
        if (!dev.ok()) return R{std::nullopt, dev.error};
        r = fido_dev_get_assert(dev.value->get(), assertion.get(),
                                request.pin.empty() ? nullptr : request.pin.c_str());
        release(std::move(*dev.value));
        if (r != FIDO_OK) return R{std::nullopt, error_of(r)};
        // A key may return several assertions when no ids were given; only the first, index 0, is
        // used.
        if (fido_assert_count(assertion.get()) < 1)
            return R::failure(DeviceError::Kind::failed, "no assertion");

        Assertion out;
        const unsigned char* id = fido_assert_id_ptr(assertion.get(), 0);
        out.credential_id.assign(id, id + fido_assert_id_len(assertion.get(), 0));
        // Malformed CBOR leaves authenticator_data empty rather than failing the request.
        out.authenticator_data = unwrap_cbor_bytes(fido_assert_authdata_ptr(assertion.get(), 0),
                                                   fido_assert_authdata_len(assertion.get(), 0));
        const unsigned char* sig = fido_assert_sig_ptr(assertion.get(), 0);
        out.signature.assign(sig, sig + fido_assert_sig_len(assertion.get(), 0));
        // The pointer is null when the key returned no secret, and out.hmac_secret then stays as
        // constructed. Otherwise the secret is copied, with memory locking requested, before the
        // assertion is freed.
        if (const unsigned char* secret = fido_assert_hmac_secret_ptr(assertion.get(), 0)) {
            out.hmac_secret = crypto::SecretBytes::copy_of(
                std::span(secret, fido_assert_hmac_secret_len(assertion.get(), 0)), crypto::MemoryLock::yes);
        }
        return R{std::move(out), std::nullopt};
    }

    // Holding the lock during the call keeps release() from closing the device under it. With no
    // request waiting, active_ is null and nothing happens.
    void cancel() override {
        std::lock_guard lock(mutex_);
        if (active_) fido_dev_cancel(active_);
    }

  private:
    DeviceResult<DevPtr> open_first(int timeout_ms) {
        using R = DeviceResult<DevPtr>;
        constexpr std::size_t kMax = 16;
        fido_dev_info_t* list = fido_dev_info_new(kMax);
        if (!list) return R::failure(DeviceError::Kind::failed, "out of memory");
        std::size_t found = 0;
        int r = fido_dev_info_manifest(list, kMax, &found);
        std::string path;
        // The path belongs to the list, so it is copied before the list is freed. Freeing comes
        // before the error check so that both outcomes free it.
        if (r == FIDO_OK && found > 0) path = fido_dev_info_path(fido_dev_info_ptr(list, 0));
        fido_dev_info_free(&list, kMax);
        if (r != FIDO_OK) return R{std::nullopt, error_of(r)};
        if (path.empty()) return R::failure(DeviceError::Kind::no_device, "no security key was found");
        DevPtr dev(fido_dev_new());
        if (!dev) return R::failure(DeviceError::Kind::failed, "out of memory");
        r = fido_dev_open(dev.get(), path.c_str());
        if (r != FIDO_OK) return R{std::nullopt, error_of(r)};
        // Set after the open, so the limit covers the request that follows and not the opening.
        fido_dev_set_timeout(dev.get(), timeout_ms);
        std::lock_guard lock(mutex_);
        // Published last, when the device is open and its timeout set. Moving the DevPtr out does
        // not change the raw pointer, so active_ stays valid until release().
        active_ = dev.get();
        return R{std::move(dev), std::nullopt};
    }

    // active_ is cleared under the lock first and the device closed after, so cancel() sees either
    // a live device or null. The close itself runs outside the lock.
    void release(DevPtr dev) {
        {
            std::lock_guard lock(mutex_);
            active_ = nullptr;
        }
        dev.reset();
    }

    std::mutex mutex_;
    fido_dev_t* active_ = nullptr;
};

}  // namespace

// Each call makes a separate object with its own active_, so cancel() must go to the same object
// that runs the request.
std::shared_ptr<SecurityKeyDevice> fido2_security_keys() {
    return std::make_shared<Fido2SecurityKeys>();
}

}  // namespace quorv::platform
