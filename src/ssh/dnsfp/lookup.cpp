// The SSHFP lookup through a validating resolver.
#include "runtime/blocking.hpp"
#include "ssh/dnsfp/dnsfp.hpp"

namespace quorv::ssh::dnsfp {

ResolverConfig system_resolver_config() {
    ResolverConfig config;
    config.resolv_conf = "/etc/resolv.conf";
    config.trust_anchor_file = "/usr/share/dns/root.key";
    return config;
}

SshfpLookupOutcome lookup_sshfp_blocking(const std::string&, const ResolverConfig&) {
    return LookupError{"the DNS lookup is not available in this build yet"};
}

namespace {

// A free coroutine with its arguments by value: the frame owns them, whatever happens to the caller's
// function object meanwhile.
boost::asio::awaitable<SshfpLookupOutcome> lookup_on_blocking_pool(std::string name, ResolverConfig config) {
    auto job = [&name, &config] { return lookup_sshfp_blocking(name, config); };
    co_return co_await runtime::run_blocking(std::move(job));
}

}  // namespace

SshfpLookup unbound_lookup(ResolverConfig config) {
    return [config = std::move(config)](std::string name) {
        return lookup_on_blocking_pool(std::move(name), config);
    };
}

}  // namespace quorv::ssh::dnsfp
