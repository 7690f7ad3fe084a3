#include "support.hpp"

#include "logging/filter.hpp"
#include "logging/subscriber.hpp"

namespace quorv::identity::test {

namespace {
class CaptureSink final : public logging::LineSink {
  public:
    explicit CaptureSink(LogCapture& capture) : capture_(capture) {}
    void write_line(std::string_view line) override { capture_.add(std::string(line)); }

  private:
    LogCapture& capture_;
};
}  // namespace

LogCapture& LogCapture::get() {
    static LogCapture* capture = [] {
        auto* c = new LogCapture();
        auto subscriber = std::make_shared<logging::Subscriber>();
        subscriber->add_output(logging::Filter::from_value("debug"), false,
                               std::make_unique<CaptureSink>(*c));
        (void)logging::try_install_global(subscriber);
        return c;
    }();
    return *capture;
}

void LogCapture::add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t LogCapture::count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::string::npos;
    return n;
}

std::size_t LogCapture::find(std::string_view text, std::size_t from) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = from; i < lines_.size(); ++i)
        if (lines_[i].find(text) != std::string::npos) return i;
    return std::string::npos;
}

crypto::Argon2idParams fast_kdf() {
    return crypto::Argon2idParams{256, 1, 4, 32};
}

Fixture::Fixture() {
    LogCapture::get();
    restart();
}

void Fixture::restart() {
    vault.reset();
    IdentityOptions options;
    options.kdf = fast_kdf();
    vault = std::make_unique<runtime::Mutex<VaultState>>(
        home.data_dir(), platform::Services{keystore, authenticator, hello}, std::move(options));
}

VaultState& Fixture::state() {
    auto guard = vault->try_lock();
    return **guard;
}

std::string Fixture::identity_text() const {
    return quorv::test::read_file(dir() / "vault_identity.json");
}

}  // namespace quorv::identity::test
