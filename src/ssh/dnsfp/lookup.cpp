// The SSHFP lookup through a validating resolver (libunbound), one resolver per lookup.
#include <poll.h>
#include <unbound.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <memory>
#include <utility>

#include "runtime/blocking.hpp"
#include "ssh/dnsfp/dnsfp.hpp"

namespace quorv::ssh::dnsfp {

namespace {

constexpr int kTypeSshfp = 44;
constexpr int kClassIn = 1;
constexpr int kRcodeNoError = 0;
constexpr int kRcodeNxDomain = 3;

struct CtxDelete {
    void operator()(ub_ctx* ctx) const { ub_ctx_delete(ctx); }
};
using Ctx = std::unique_ptr<ub_ctx, CtxDelete>;

struct ResultFree {
    void operator()(ub_result* result) const { ub_resolve_free(result); }
};
using UbResult = std::unique_ptr<ub_result, ResultFree>;

// What the resolver's callback hands back.
struct Pending {
    bool done = false;
    int err = 0;
    UbResult result;
};

void on_result(void* data, int err, ub_result* result) {
    auto* pending = static_cast<Pending*>(data);
    pending->done = true;
    pending->err = err;
    pending->result.reset(result);
}

std::string rcode_text(int rcode) {
    switch (rcode) {
        case 1:
            return "FORMERR";
        case 2:
            return "SERVFAIL";
        case 4:
            return "NOTIMP";
        case 5:
            return "REFUSED";
        default:
            return "rcode " + std::to_string(rcode);
    }
}

// Either a built resolver, or why it could not be: the configuration could not be read
// (`no_configuration`) or the resolver itself could not be set up.
struct Built {
    Ctx ctx;
    std::optional<SshfpLookupOutcome> failure;
};

Built build_resolver(const ResolverConfig& config) {
    Built built;
    built.ctx.reset(ub_ctx_create());
    if (!built.ctx) {
        built.failure = ResolverUnavailable{"the resolver could not be created"};
        return built;
    }
    ub_ctx* ctx = built.ctx.get();
    auto unavailable = [&built](int err) {
        built.failure = ResolverUnavailable{ub_strerror(err)};
        return std::move(built);
    };
    // A thread of its own (the default would fork a process), and name servers on the loopback
    // allowed: a system resolver on 127.0.0.53 or a local one is the common case.
    if (int err = ub_ctx_async(ctx, 1)) return unavailable(err);
    // No diagnostics on the process's standard error: what matters comes back with the result.
    if (int err = ub_ctx_debugout(ctx, nullptr)) return unavailable(err);
    if (int err = ub_ctx_set_option(ctx, "do-not-query-localhost:", "no")) return unavailable(err);
    if (!config.resolv_conf.empty()) {
        if (int err = ub_ctx_resolvconf(ctx, config.resolv_conf.c_str())) {
            built.failure = NoDnsConfiguration{config.resolv_conf + ": " + ub_strerror(err)};
            return built;
        }
    }
    for (const StubZone& stub : config.stub_zones) {
        for (const std::string& address : stub.addresses) {
            if (int err = ub_ctx_set_stub(ctx, stub.zone.c_str(), address.c_str(), 0)) {
                built.failure =
                    NoDnsConfiguration{"stub zone " + stub.zone + " at " + address + ": " + ub_strerror(err)};
                return built;
            }
        }
    }
    if (!config.trust_anchor_file.empty()) {
        // The resolver reads the file only at its first query; a missing one is the configuration's fault.
        if (::access(config.trust_anchor_file.c_str(), R_OK) != 0) {
            built.failure = NoDnsConfiguration{config.trust_anchor_file + ": " + std::strerror(errno)};
            return built;
        }
        if (int err = ub_ctx_add_ta_file(ctx, config.trust_anchor_file.c_str())) {
            built.failure = NoDnsConfiguration{config.trust_anchor_file + ": " + ub_strerror(err)};
            return built;
        }
    }
    for (const std::string& anchor : config.trust_anchors) {
        if (int err = ub_ctx_add_ta(ctx, anchor.c_str())) {
            built.failure = NoDnsConfiguration{"trust anchor: " + std::string(ub_strerror(err))};
            return built;
        }
    }
    return built;
}

SshfpLookupOutcome read_result(const ub_result& result) {
    if (result.bogus) {
        std::string why = result.why_bogus ? result.why_bogus : "validation failure";
        return LookupError{"the answer failed DNSSEC validation: " + why};
    }
    if (!result.havedata) {
        if (result.rcode == kRcodeNoError || result.rcode == kRcodeNxDomain) return NoSshfpRecords{};
        return LookupError{rcode_text(result.rcode)};
    }
    SshfpAnswer answer;
    answer.secure = result.secure != 0;
    for (int i = 0; result.data[i] != nullptr; ++i) {
        const auto* rdata = reinterpret_cast<const std::uint8_t*>(result.data[i]);
        const int len = result.len[i];
        if (len < 2) return LookupError{"a malformed SSHFP record"};
        answer.records.push_back(
            SshfpRecord{.algorithm = rdata[0],
                        .fingerprint_type = rdata[1],
                        .fingerprint = std::vector<std::uint8_t>(rdata + 2, rdata + len)});
    }
    return answer;
}

// A free coroutine with its arguments by value: the frame owns them, whatever happens to the caller's
// function object meanwhile.
boost::asio::awaitable<SshfpLookupOutcome> lookup_on_blocking_pool(std::string name, ResolverConfig config) {
    auto job = [&name, &config] { return lookup_sshfp_blocking(name, config); };
    co_return co_await runtime::run_blocking(std::move(job));
}

}  // namespace

ResolverConfig system_resolver_config() {
    ResolverConfig config;
    config.resolv_conf = "/etc/resolv.conf";
    config.trust_anchor_file = "/usr/share/dns/root.key";
    return config;
}

SshfpLookupOutcome lookup_sshfp_blocking(const std::string& name, const ResolverConfig& config) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + config.time_limit;
    // Declared before the resolver: deleting the resolver may still call back into it.
    Pending pending;
    Built built = build_resolver(config);
    if (built.failure) return std::move(*built.failure);
    ub_ctx* ctx = built.ctx.get();
    int id = 0;
    if (int err = ub_resolve_async(ctx, name.c_str(), kTypeSshfp, kClassIn, &pending, on_result, &id))
        return LookupError{ub_strerror(err)};
    const int fd = ub_fd(ctx);
    while (!pending.done) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            ub_cancel(ctx, id);
            return LookupTimedOut{};
        }
        pollfd pfd{.fd = fd, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return LookupError{"waiting for the resolver failed"};
        if (ready > 0) {
            if (int err = ub_process(ctx)) return LookupError{ub_strerror(err)};
        }
    }
    if (pending.err != 0) return LookupError{ub_strerror(pending.err)};
    if (!pending.result) return LookupError{"the resolver gave no result"};
    return read_result(*pending.result);
}

SshfpLookup unbound_lookup(ResolverConfig config) {
    return [config = std::move(config)](std::string name) {
        return lookup_on_blocking_pool(std::move(name), config);
    };
}

}  // namespace quorv::ssh::dnsfp
