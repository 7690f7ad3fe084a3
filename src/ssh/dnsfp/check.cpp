// The DNS step of the host-key check.
#include "ssh/dnsfp/dnsfp.hpp"

namespace quorv::ssh::dnsfp {

boost::asio::awaitable<SshfpVerdict> dns_fingerprint_check(std::string, std::vector<std::uint8_t>,
                                                           SshfpLookup) {
    co_return SshfpVerdict{.found = SshfpFound::unusable};
}

}  // namespace quorv::ssh::dnsfp
