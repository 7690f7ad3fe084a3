// The DNS step of the host-key check: address literals skipped, the lookup awaited, every failure
// logged and answered as "no usable answer".
#include <netdb.h>
#include <sys/socket.h>

#include <exception>
#include <string_view>
#include <type_traits>

#include "logging/log.hpp"
#include "ssh/dnsfp/dnsfp.hpp"

namespace quorv::ssh::dnsfp {

namespace {

constexpr std::string_view kLogTarget = "quorv_lib::ssh::dnsfp";

// Whether the host, without its brackets, is an address the way a connection would read it.
bool is_numeric_host(std::string_view host) {
    while (!host.empty() && host.front() == '[') host.remove_prefix(1);
    while (!host.empty() && host.back() == ']') host.remove_suffix(1);
    if (host.empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Only parses the text and asks no name server, so a host name fails here at once. Short IPv4
    // forms such as 127.1 count as addresses too.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    const std::string text(host);
    if (::getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0) return false;
    ::freeaddrinfo(found);
    return true;
}

SshfpVerdict unusable() {
    return SshfpVerdict{.found = SshfpFound::unusable};
}

}  // namespace

// Host, key and lookup are taken by value so that the coroutine's frame keeps them alive while the
// lookup is suspended; the key is read only afterwards.
boost::asio::awaitable<SshfpVerdict> dns_fingerprint_check(std::string host,
                                                           std::vector<std::uint8_t> key_blob,
                                                           SshfpLookup lookup) {
    if (is_numeric_host(host)) {
        QLOG_DEBUG(kLogTarget, "VerifyHostKeyDNS: skipped DNS lookup for numerical hostname");
        co_return unusable();
    }
    std::string name = host;
    // The dot makes the name fully qualified: host.example becomes host.example., while a name
    // that already ends in a dot stays as it is. The empty test comes first because back() needs a
    // character.
    if (name.empty() || name.back() != '.') name.push_back('.');

    SshfpLookupOutcome outcome = LookupError{"no lookup"};
    try {
        // The call itself is inside the try as well, so an empty lookup function also ends up as a
        // LookupError.
        outcome = co_await lookup(name);
    } catch (const std::exception& e) {
        outcome = LookupError{e.what()};
    }

    if (const auto* answer = std::get_if<SshfpAnswer>(&outcome)) {
        QLOG_DEBUG(kLogTarget, "VerifyHostKeyDNS: found {} {} fingerprints in DNS", answer->records.size(),
                   answer->secure ? "secure" : "insecure");
        co_return verify_sshfp(key_blob, answer->records, answer->secure);
    }
    // An absent record is an answer, not a failure: it goes through the comparison with an empty
    // list instead of being reported as unusable here.
    if (std::holds_alternative<NoSshfpRecords>(outcome)) co_return verify_sshfp(key_blob, {}, false);
    if (const auto* none = std::get_if<NoDnsConfiguration>(&outcome)) {
        QLOG_INFO(kLogTarget, "VerifyHostKeyDNS: no DNS configuration: {}", none->reason);
    } else if (std::holds_alternative<LookupTimedOut>(outcome)) {
        QLOG_INFO(kLogTarget, "VerifyHostKeyDNS: DNS lookup timed out");
    } else if (const auto* error = std::get_if<LookupError>(&outcome)) {
        QLOG_INFO(kLogTarget, "VerifyHostKeyDNS: DNS lookup error: {}", error->reason);
    }
    // ResolverUnavailable: no usable answer, without a log line.
    co_return unusable();
}

}  // namespace quorv::ssh::dnsfp
