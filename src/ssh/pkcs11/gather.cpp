// The token keys of one provider, gathered for a login.
#include <exception>

#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "ssh/pkcs11/pkcs11.hpp"

namespace quorv::ssh::pkcs11 {

namespace {

// The keys of one token, listed on the blocking pool; none when the blocking job failed.
boost::asio::awaitable<std::optional<std::vector<TokenKey>>> list_on_pool(ProviderPtr provider,
                                                                          std::size_t index,
                                                                          std::string& failure) {
    try {
        auto job = [provider, index] { return list_keys(*provider, index); };
        auto keys = co_await runtime::run_blocking(std::move(job));
        co_return keys;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    co_return std::nullopt;
}

}  // namespace

boost::asio::awaitable<std::vector<TokenKeyEntryPtr>> gather_token_keys(std::string path, bool batch_mode,
                                                                        PinPrompt prompt) {
    std::vector<TokenKeyEntryPtr> identities;
    std::optional<Result<ProviderPtr>> loaded;
    std::string failure;
    try {
        auto job = [&path, batch_mode] { return load_provider(path, !batch_mode); };
        loaded.emplace(co_await runtime::run_blocking(std::move(job)));
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!loaded) {
        QLOG_WARN(kLogTarget, "PKCS11Provider {}: PKCS#11 call failed: {}", path, failure);
        co_return identities;
    }
    if (!*loaded) {
        QLOG_WARN(kLogTarget, "PKCS11Provider {}: {}", path, loaded->error().message);
        co_return identities;
    }
    const ProviderPtr provider = **loaded;

    for (std::size_t index = 0; index < provider->token_count(); ++index) {
        auto keys = co_await list_on_pool(provider, index, failure);
        if (!keys) {
            QLOG_WARN(kLogTarget, "PKCS11Provider {}: PKCS#11 call failed: {}", path, failure);
            co_return std::vector<TokenKeyEntryPtr>{};
        }
        add_identities(identities, provider, index, std::move(*keys));
        const TokenState& token = provider->token(index);
        // A token that wants no login shows all it has already: asking for its PIN gains nothing.
        if (!identities.empty() || token.logged_in.load() || batch_mode || !token.login_required) continue;
        const Status status = co_await ensure_token_login(provider, index, kUserNormal, prompt);
        if (!status) {
            QLOG_WARN(kLogTarget, "PKCS#11: login failed: {}", status.error().message);
            continue;
        }
        keys = co_await list_on_pool(provider, index, failure);
        if (!keys) {
            QLOG_WARN(kLogTarget, "PKCS11Provider {}: PKCS#11 call failed: {}", path, failure);
            co_return std::vector<TokenKeyEntryPtr>{};
        }
        add_identities(identities, provider, index, std::move(*keys));
    }
    QLOG_INFO(kLogTarget, "PKCS11Provider {}: {} key(s)", path, identities.size());
    co_return identities;
}

}  // namespace quorv::ssh::pkcs11
