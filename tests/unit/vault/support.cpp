#include "support.hpp"

#include <algorithm>
#include <mutex>

#include "crypto/random.hpp"
#include "logging/filter.hpp"
#include "logging/subscriber.hpp"

namespace quorv::vault::testing {

namespace {
struct Lines {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

Lines& captured() {
    static Lines lines;
    return lines;
}

class Sink final : public logging::LineSink {
  public:
    void write_line(std::string_view line) override {
        std::lock_guard lock(captured().mutex);
        captured().lines.emplace_back(line);
    }
};
}  // namespace

LogCapture& LogCapture::get() {
    static LogCapture capture = [] {
        auto subscriber = std::make_shared<logging::Subscriber>();
        subscriber->add_output(*logging::Filter::parse("trace"), false, std::make_unique<Sink>());
        (void)logging::try_install_global(subscriber);
        return LogCapture{};
    }();
    return capture;
}

void LogCapture::clear() {
    std::lock_guard lock(captured().mutex);
    captured().lines.clear();
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(captured().mutex);
    return captured().lines;
}

std::size_t LogCapture::count(std::initializer_list<std::string_view> parts) const {
    const auto all = lines();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& line) {
        return std::all_of(parts.begin(), parts.end(),
                           [&](std::string_view p) { return line.find(p) != std::string::npos; });
    }));
}

crypto::SecretBytes bytes_of(std::string_view text) {
    return crypto::SecretBytes::copy_of(text);
}

IdentityMaterial IdentityMaterial::random() {
    IdentityMaterial m;
    crypto::fill_random(m.kek);
    crypto::fill_random(m.secret);
    m.user_uuid = crypto::random_uuid_v4();
    return m;
}

void IdentityMaterial::unlock(VaultManager& manager) const {
    manager.set_user_uuid(user_uuid);
    manager.set_identity_keys(crypto::Shielded::from_key_bytes(kek),
                              crypto::Shielded::from_key_bytes(secret));
}

VaultTest::VaultTest() {
    LogCapture::get().clear();
    manager = std::make_unique<VaultManager>(home.data_dir(), clock);
    identity.unlock(*manager);
}

VaultTest::~VaultTest() {
    manager.reset();
}

std::unique_ptr<VaultManager> VaultTest::restart() {
    auto fresh = std::make_unique<VaultManager>(home.data_dir(), clock);
    identity.unlock(*fresh);
    return fresh;
}

std::string VaultTest::make_vault(std::string name) {
    auto info = run(manager->create_vault(std::move(name), VaultType{vault_type::Private{}}));
    EXPECT_TRUE(info.ok()) << (info.ok() ? "" : info.message());
    return info.ok() ? info->id : std::string();
}

std::string VaultTest::read_text(const std::string& vault_id, const std::string& id) {
    auto payload = run(manager->read_secret(vault_id, id));
    if (!payload) return "<" + payload.message() + ">";
    return std::string(payload->view());
}

}  // namespace quorv::vault::testing
