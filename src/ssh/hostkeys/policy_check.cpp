/*
 * Decides whether a connection goes on with the key its server presented. The steps narrow down: a
 * rule may settle the matter early, DNS may accept or merely add a hint, and then either the own
 * store or the known_hosts files decide, with the user asked last. File work goes to a blocking
 * pool, while DNS and the question are awaited. Findings are written to a shared outcome along the
 * way, and its accepted flag is set just before each successful return.
 */
#include "ssh/hostkeys/policy_check.hpp"

#include <fmt/format.h>

#include <utility>

#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "ssh/base/error.hpp"
#include "ssh/hostkeys/events.hpp"
#include "ssh/hostkeys/question.hpp"

namespace quorv::ssh::hostkeys {

namespace {

// Runs file work off the event loop: on the runtime named in the context, or on run_blocking's
// default when there is none.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> blocking(const PolicyCheckContext& context, F f) {
    if (context.identity.runtime != nullptr)
        co_return co_await runtime::run_blocking(*context.identity.runtime, std::move(f));
    co_return co_await runtime::run_blocking(std::move(f));
}

// Maps the configuration's enum to the store's. A value outside the four named ones falls through
// to ask, so it does not accept a key silently.
StrictHostKeyChecking own_store_mode(sshconf::StrictHostKeyChecking mode) {
    switch (mode) {
        case sshconf::StrictHostKeyChecking::yes:
            return StrictHostKeyChecking::yes;
        case sshconf::StrictHostKeyChecking::accept_new:
            return StrictHostKeyChecking::accept_new;
        case sshconf::StrictHostKeyChecking::no:
            return StrictHostKeyChecking::no;
        case sshconf::StrictHostKeyChecking::ask:
            break;
    }
    return StrictHostKeyChecking::ask;
}

// Sends the event before the message is moved into the error, so the front end and the caller get
// the same sentence.
Status refuse_by_rule(const PolicyCheckContext& context, const HostKey& key, std::string message) {
    emit_hostkey_refused(context.identity.events, key.host, key.port, message);
    return SshError::connection_failed(std::move(message)).to_error();
}

Status refuse_by_user(const HostKey& key) {
    return SshError::connection_failed(
               fmt::format("The host key for {} was not accepted", host_store_key(key.host, key.port)))
        .to_error();
}

}  // namespace

// Both parameters are taken by value: the coroutine frame then owns them across each suspension,
// even when the caller's objects are gone.
boost::asio::awaitable<Status> verify_host_key_with_policy(PolicyCheckContext context, HostKey key) {
    // A private outcome stands in when nobody reads one, so the writes below need no null test.
    auto outcome = context.outcome ? context.outcome : std::make_shared<PolicyCheckOutcome>();
    auto env = context.env ? context.env : std::make_shared<const HostKeyCheckEnv>();
    const auto policy = context.policy;
    const ServerHostKey server_key = server_host_key_from(key);

    // Captures copies, with the policy held by its shared pointer, because the work runs on
    // another thread. The check and record lambdas below do the same.
    auto precheck = [policy, server_key, host = key.host] {
        return precheck_host_key(*policy, host, server_key);
    };
    std::optional<HostKeyDecision> early = co_await blocking(context, precheck);

    // Skipped when a rule has already decided, so DNS can neither overturn a refusal nor delay an
    // exemption.
    if (policy->verify_host_key_dns != 0 && !early) {
        dnsfp::SshfpLookup lookup =
            context.dns_lookup ? context.dns_lookup : dnsfp::unbound_lookup(dnsfp::system_resolver_config());
        std::vector<std::uint8_t> blob = server_key.key_blob;
        const dnsfp::SshfpVerdict dns =
            co_await dnsfp::dns_fingerprint_check(key.host, std::move(blob), lookup);
        const bool records = dns.found == dnsfp::SshfpFound::found;
        // Acceptance needs all four: records found, a match, a DNSSEC-secured answer and the
        // setting 1. With any other non-zero setting even a secured match is just passed on to the
        // question.
        if (records && dns.matched && dns.secure && policy->verify_host_key_dns == 1) {
            QLOG_INFO(kClientLogTarget, "Host key for {} verified by DNSSEC-secured SSHFP records", key.host);
            outcome->accepted = true;
            co_return ok_status();
        }
        // A mismatch is logged but does not refuse; the known_hosts or store check still decides.
        if (records && !dns.matched)
            QLOG_WARN(
                kClientLogTarget,
                "The host key for {} does not match its SSHFP records in DNS; update the SSHFP RR with the "
                "new host key",
                key.host);
        // Becomes false, not empty, when the lookup ran and found no records.
        outcome->dns_match = records && dns.matched;
    }

    if (!policy->known_hosts_check) {
        // On this path an early decision that is not a refusal accepts at once, without consulting
        // or changing the own store.
        if (early) {
            if (early->kind == HostKeyDecision::Kind::refuse)
                co_return refuse_by_rule(context, key, early->message);
            outcome->accepted = true;
            co_return ok_status();
        }
        HostIdentity identity{key.host, key.port, host_store_key(key.host, key.port), key.fingerprint,
                              key.key_type};
        IdentityVerdict verdict = co_await verify_host_identity(
            context.identity, std::move(identity), own_store_mode(policy->strict_host_key_checking),
            outcome->dns_match);
        if (!verdict.accepted) co_return SshError::connection_failed(std::move(verdict.refusal)).to_error();
        outcome->accepted = true;
        co_return ok_status();
    }

    auto check = [policy, server_key, env, host = key.host, port = key.port] {
        return check_host_key(*policy, host, port, server_key, *env);
    };
    HostKeyDecision decision;
    // An early decision replaces the known_hosts check but goes through the same switch, so it can
    // also lead to recording or to the question.
    if (early) {
        decision = *early;
    } else {
        decision = co_await blocking(context, check);
    }
    auto record = [policy, server_key, env, host = key.host, port = key.port] {
        add_host_key(*policy, host, port, server_key, *env);
        return true;
    };
    switch (decision.kind) {
        case HostKeyDecision::Kind::accept:
            outcome->accepted = true;
            // For an early accept the known_hosts check did not run, so the key is not reported as
            // known.
            outcome->known = !early;
            co_return ok_status();
        case HostKeyDecision::Kind::accept_and_record:
            co_await blocking(context, record);
            outcome->accepted = true;
            co_return ok_status();
        case HostKeyDecision::Kind::refuse:
            co_return refuse_by_rule(context, key, decision.message);
        case HostKeyDecision::Kind::ask:
            break;
    }
    // The false and the nullopt are "changed" and the old fingerprint: a question from here does
    // not present the key as a replacement for another.
    HostKeyPrompt question{key.host,     key.port,           decision.fingerprint, key.key_type, false,
                           std::nullopt, decision.randomart, outcome->dns_match,   decision.note};
    const bool accepted = co_await prompt_host_key(context.identity.prompter, std::move(question),
                                                   context.identity.prompt_limit);
    if (!accepted) co_return refuse_by_user(key);
    // The key is recorded only after the user's yes, and before the outcome reports it.
    co_await blocking(context, record);
    outcome->accepted = true;
    // Set on this path alone, which lets later code tell a fresh answer of the user from an accept
    // by rule, DNS or store.
    outcome->accepted_now = true;
    co_return ok_status();
}

// The hook keeps its own context and copies it, with the key, into each check, so a check does not
// depend on the hook staying alive. The copies share one outcome object when the context has one.
HostKeyCheck make_policy_host_key_check(PolicyCheckContext context) {
    return [context = std::move(context)](const HostKey& key) {
        return verify_host_key_with_policy(context, key);
    };
}

}  // namespace quorv::ssh::hostkeys
