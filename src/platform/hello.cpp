// The unavailable system signer and the fake signer of the tests.
#include "platform/hello.hpp"

#include "crypto/digest.hpp"
#include "crypto/random.hpp"

namespace quorv::platform {

namespace {
// Its refusal to sign is the text alternative of HelloSignature, not a HelloStatus, so callers get
// a sentence to show.
class UnavailableHello final : public HelloSigner {
  public:
    bool available() override { return false; }
    HelloSignature sign(const std::vector<std::uint8_t>&, bool) override {
        return std::string(kHelloUnavailable);
    }
    std::optional<std::string> delete_key() override { return std::string(kHelloUnavailable); }
};
}  // namespace

std::shared_ptr<HelloSigner> system_hello() {
    return std::make_shared<UnavailableHello>();
}

bool FakeHelloSigner::available() {
    std::lock_guard lock(mutex_);
    return available_;
}

HelloSignature FakeHelloSigner::sign(const std::vector<std::uint8_t>& challenge, bool create) {
    std::lock_guard lock(mutex_);
    // A forced status is used up by one call and comes before any key handling, so no key is made
    // even with `create`.
    if (forced_) {
        const HelloStatus status = *forced_;
        forced_.reset();
        return status;
    }
    if (!key_) {
        if (!create) return HelloStatus::not_found;
        key_.emplace();
        crypto::fill_random(*key_);
        ++created_;
    }
    // Depends only on key and challenge, so signatures repeat until the key is deleted.
    const auto signature = crypto::hmac_sha256(*key_, challenge);
    return std::vector<std::uint8_t>(signature.begin(), signature.end());
}

std::optional<std::string> FakeHelloSigner::delete_key() {
    std::lock_guard lock(mutex_);
    if (!key_) return std::string("the key does not exist");
    // The next sign() with `create` draws a fresh random key, so old signatures no longer match.
    // Creating, deleting and creating again leaves keys_created() at 2.
    key_.reset();
    return std::nullopt;
}

// Changes only what available() reports; sign() and delete_key() do not look at it.
void FakeHelloSigner::set_available(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

// Holds one status: a second call before the next sign() replaces the first.
void FakeHelloSigner::force_next(HelloStatus status) {
    std::lock_guard lock(mutex_);
    forced_ = status;
}

bool FakeHelloSigner::has_key() const {
    std::lock_guard lock(mutex_);
    return key_.has_value();
}

int FakeHelloSigner::keys_created() const {
    std::lock_guard lock(mutex_);
    return created_;
}

}  // namespace quorv::platform
