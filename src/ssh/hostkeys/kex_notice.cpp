#include "ssh/hostkeys/kex_notice.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>

#include "logging/log.hpp"

namespace quorv::ssh::hostkeys {

namespace json = boost::json;

bool is_post_quantum_kex(std::string_view kex) {
    return std::find(kPostQuantumKex.begin(), kPostQuantumKex.end(), kex) != kPostQuantumKex.end();
}

bool check_kex_algorithm(const KexNoticeTarget& target, std::string_view kex) {
    if (is_post_quantum_kex(kex)) return false;
    if (!target.warn_weak_crypto.value_or(false)) return false;
    QLOG_WARN(kClientLogTarget, "{}:{} uses the key exchange {}, which is not post-quantum", target.host,
              target.port, kex);
    if (target.events) {
        json::object payload;
        payload["host"] = target.host;
        payload["port"] = target.port;
        payload["kex"] = kex;
        send_event(target.events, "ssh-weak-kex", json::serialize(payload));
    }
    return true;
}

}  // namespace quorv::ssh::hostkeys
