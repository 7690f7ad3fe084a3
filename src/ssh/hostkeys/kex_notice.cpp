#include "ssh/hostkeys/kex_notice.hpp"

#include <algorithm>

#include "logging/log.hpp"
#include "ssh/events.hpp"

namespace quorv::ssh::hostkeys {

bool is_post_quantum_kex(std::string_view kex) {
    return std::find(kPostQuantumKex.begin(), kPostQuantumKex.end(), kex) != kPostQuantumKex.end();
}

bool check_kex_algorithm(const KexNoticeTarget& target, std::string_view kex) {
    if (is_post_quantum_kex(kex)) return false;
    if (!target.warn_weak_crypto.value_or(false)) return false;
    QLOG_WARN(kClientLogTarget, "{}:{} uses the key exchange {}, which is not post-quantum", target.host,
              target.port, kex);
    if (target.events)
        (void)target.events.send(events::kWeakKex, {target.host, target.port, std::string(kex)});
    return true;
}

}  // namespace quorv::ssh::hostkeys
