/*
 * Tests the agreed key exchange against the fixed list and, for a method outside it, writes a
 * warning and then sends the event. The result says that a warning was logged, whether or not an
 * event sender was set.
 */
#include "ssh/hostkeys/kex_notice.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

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
    if (target.client_lacks.empty()) {
        QLOG_WARN(kClientLogTarget, "{}:{} uses the key exchange {}, which is not post-quantum", target.host,
                  target.port, kex);
    } else {
        QLOG_WARN(
            kClientLogTarget,
            "{}:{} uses the key exchange {}, which is not post-quantum: this build's SSH library lacks {}",
            target.host, target.port, kex, fmt::join(target.client_lacks, ", "));
    }
    // The result of the send is dropped on purpose: the log line is already written, and true
    // stands for the warning, not for its delivery.
    if (target.events)
        (void)target.events.send(events::kWeakKex,
                                 {target.host, target.port, std::string(kex), target.client_lacks});
    return true;
}

}  // namespace quorv::ssh::hostkeys
