#include "ssh/hostkeys/verify.hpp"

#include <fmt/format.h>

#include <utility>

#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "ssh/base/error.hpp"

namespace quorv::ssh::hostkeys {

namespace {

// Reads and writes of the store run on the blocking pool: the context's runtime's, or the one of
// the calling worker.
boost::asio::awaitable<std::optional<std::string>> recorded_fingerprint(const IdentityCheckContext& context,
                                                                        const std::string& store_key) {
    if (!context.store) co_return std::nullopt;
    auto lookup = [store = context.store, key = store_key] { return store->lookup(key); };
    if (context.runtime != nullptr)
        co_return co_await runtime::run_blocking(*context.runtime, std::move(lookup));
    co_return co_await runtime::run_blocking(std::move(lookup));
}

boost::asio::awaitable<void> record(const IdentityCheckContext& context, const HostIdentity& identity) {
    if (context.store) {
        auto write = [store = context.store, key = identity.store_key, fingerprint = identity.fingerprint] {
            return store->record(key, fingerprint);
        };
        std::optional<Result<HostIdentityFile::Recorded>> recorded;
        if (context.runtime != nullptr) {
            recorded.emplace(co_await runtime::run_blocking(*context.runtime, std::move(write)));
        } else {
            recorded.emplace(co_await runtime::run_blocking(std::move(write)));
        }
        if (!*recorded) {
            QLOG_WARN(kClientLogTarget, "The host identity of {} is trusted for this connection only: {}",
                      identity.store_key, recorded->message());
        }
    }
    QLOG_INFO(kClientLogTarget, "Host identity accepted by user for {}", identity.store_key);
}

IdentityVerdict refused(const HostIdentity& identity, std::string reason) {
    QLOG_WARN(kClientLogTarget, "Host identity rejected for {} \u2014 aborting connect", identity.store_key);
    return IdentityVerdict{false, std::move(reason)};
}

}  // namespace

StrictHostKeyChecking strict_host_key_checking_from(std::optional<std::string_view> value,
                                                    bool weakening_accepted) {
    if (!value) return StrictHostKeyChecking::ask;
    if (*value == "yes" || *value == "true") return StrictHostKeyChecking::yes;
    if (*value == "accept-new") return StrictHostKeyChecking::accept_new;
    if (*value == "no" || *value == "off" || *value == "false") {
        return weakening_accepted ? StrictHostKeyChecking::no : StrictHostKeyChecking::ask;
    }
    return StrictHostKeyChecking::ask;
}

std::string host_store_key(std::string_view host, std::uint16_t port) {
    return fmt::format("{}:{}", host, port);
}

boost::asio::awaitable<IdentityVerdict> verify_host_identity(const IdentityCheckContext& context,
                                                             HostIdentity identity,
                                                             StrictHostKeyChecking mode,
                                                             std::optional<bool> dns_match) {
    std::optional<std::string> on_record = co_await recorded_fingerprint(context, identity.store_key);
    // Earlier versions recorded an SSH key's SHA-256 fingerprint without its "SHA256:" prefix: such
    // a record is the same fingerprint, and is shown in the one form.
    constexpr std::string_view kSha256 = "SHA256:";
    if (on_record && identity.fingerprint.starts_with(kSha256) && !on_record->starts_with(kSha256) &&
        identity.fingerprint.substr(kSha256.size()) == *on_record)
        co_return IdentityVerdict{true, {}};
    if (on_record && identity.fingerprint.starts_with(kSha256) && !on_record->starts_with(kSha256))
        on_record = std::string(kSha256) + *on_record;
    if (on_record && *on_record == identity.fingerprint) co_return IdentityVerdict{true, {}};

    const bool changed = on_record.has_value();
    if (changed) {
        QLOG_WARN(kClientLogTarget, "Host identity CHANGED for {} (possible MITM). Old: {}, New: {}",
                  identity.store_key, *on_record, identity.fingerprint);
    } else {
        QLOG_INFO(kClientLogTarget, "Host identity unknown for {} \u2014 prompting (TOFU)",
                  identity.store_key);
    }

    bool accept = false;
    if (mode == StrictHostKeyChecking::ask) {
        HostKeyPrompt question{identity.host,     identity.port, identity.fingerprint,
                               identity.key_type, changed,       on_record,
                               std::nullopt,      dns_match,     std::nullopt};
        accept = co_await prompt_host_key(context.prompter, std::move(question), context.prompt_limit);
        if (!accept) {
            co_return refused(identity,
                              fmt::format("The host key for {} was not accepted", identity.store_key));
        }
    } else {
        accept = changed ? mode == StrictHostKeyChecking::no : mode != StrictHostKeyChecking::yes;
        if (!accept) {
            std::string reason =
                changed
                    ? fmt::format(
                          "The host key for {} has CHANGED and StrictHostKeyChecking does not allow asking",
                          identity.store_key)
                    : fmt::format("No host key is known for {} and StrictHostKeyChecking is on",
                                  identity.store_key);
            emit_hostkey_refused(context.events, identity.host, identity.port, reason);
            co_return refused(identity, std::move(reason));
        }
    }
    co_await record(context, identity);
    co_return IdentityVerdict{true, {}};
}

boost::asio::awaitable<IdentityVerdict> confirm_host_identity(const IdentityCheckContext& context,
                                                              HostIdentity identity) {
    co_return co_await verify_host_identity(context, std::move(identity), StrictHostKeyChecking::ask);
}

boost::asio::awaitable<Status> check_host_key(HostKeyPolicy policy, HostKey key) {
    if (policy.stage) policy.stage("hostkey");
    if (policy.known_hosts_files) co_return co_await policy.known_hosts_files(key);
    HostIdentity identity{key.host, key.port, host_store_key(key.host, key.port), key.fingerprint,
                          key.key_type};
    IdentityVerdict verdict = co_await verify_host_identity(policy.context, std::move(identity), policy.mode);
    if (verdict.accepted) co_return ok_status();
    co_return SshError::connection_failed(std::move(verdict.refusal)).to_error();
}

HostKeyCheck make_host_key_check(HostKeyPolicy policy) {
    // The coroutine takes its own copy of the policy, so the check may outlive this function object.
    return [policy = std::move(policy)](const HostKey& key) { return check_host_key(policy, key); };
}

}  // namespace quorv::ssh::hostkeys
