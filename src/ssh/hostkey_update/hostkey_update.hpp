// Host-key rotation (UpdateHostKeys): after login an OpenSSH server may announce all its host keys
// ("hostkeys-00@openssh.com"); a client that takes part records the keys it did not know and
// drops the ones the server retired from the user's known_hosts file, after the server has proved
// (with "hostkeys-prove-00@openssh.com") that it holds the new ones.
//
// libssh 0.10 answers the announcement inside itself and cannot send the proof request, so no
// connection reaches these functions yet: they are complete and tested on synthetic announcements,
// ready for a library that hands the announcement over. Log target quorv_lib::ssh::hostkey_update.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssh/hostkeys/host_key_check.hpp"
#include "ssh/hostkeys/host_key_names.hpp"
#include "ssh/knownhosts/hostfile_write.hpp"
#include "ssh/knownhosts/public_key.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::hostkey_update {

inline constexpr std::string_view kLogTarget = "quorv_lib::ssh::hostkey_update";

// Kept with each connection; both false when it starts.
struct HostKeyUpdateState {
    bool enabled = false;  // from allow_host_key_updates, once
    bool seen = false;     // the first announcement was taken
};

// What the update task is handed.
struct HostKeyUpdate {
    std::vector<knownhosts::ParsedPublicKey> keys;      // the accepted announced keys, in order
    std::vector<bool> matched;                          // per key: already on a line for the host
    std::vector<knownhosts::ParsedPublicKey> old_keys;  // on the host's lines, no longer announced
    std::string host_name;
    std::optional<std::string> address_name;
};

// Whether rotation may take part in this connection; asked once, after the host key was accepted.
// `user_confirmed`: the user accepted this key at this connection's question.
bool allow_host_key_updates(const sshconf::HostKeyPolicy& policy, std::string_view host, std::uint16_t port,
                            const hostkeys::ServerHostKey& key, bool user_confirmed,
                            const hostkeys::AddressResolver& resolver);

// What the announcement hook decided.
struct AnnouncementOutcome {
    enum class Action : std::uint8_t {
        done,              // handled; nothing to change (or not taking part)
        protocol_error,    // a second announcement: the library's inconsistent-state error
        update,            // only retired keys: start the update task without a proof
        prove_and_update,  // ask the server to prove `to_prove`, then start the task with the reply
    };
    Action action = Action::done;
    HostKeyUpdate update;
    std::vector<knownhosts::ParsedPublicKey> to_prove;  // the new keys, in announcement order
};

// The checks of an announcement (`keys` in announcement order). Updates `state`.
AnnouncementOutcome receive_server_host_keys(HostKeyUpdateState& state, const sshconf::HostKeyPolicy& policy,
                                             std::string_view host, std::uint16_t port,
                                             const std::vector<knownhosts::ParsedPublicKey>& keys,
                                             const hostkeys::AddressResolver& resolver);

// "Learned new hostkey: {label} {fingerprint}" per key.
std::vector<std::string> describe_new_host_keys(const std::vector<knownhosts::ParsedPublicKey>& keys,
                                                const sshconf::HostKeyPolicy& policy);
// "Deprecating obsolete hostkey: {label} {fingerprint}" per key.
std::vector<std::string> describe_old_host_keys(const std::vector<knownhosts::ParsedPublicKey>& keys,
                                                const sshconf::HostKeyPolicy& policy);
// (algorithm name, blob) per key: the new key set of the rewrite.
std::vector<knownhosts::KeyToRecord> host_key_pairs(const std::vector<knownhosts::ParsedPublicKey>& keys);

// The outcome of the proof request: per key asked about, 0 when proved (any other byte: the proof
// was disregarded), or the library's error.
struct ProofError {
    bool rejected = false;  // the server answered the request with a failure
    std::string text;
};
using HostKeyProof = std::variant<std::vector<std::uint8_t>, ProofError>;
// Awaits the pending reply; none when the connection ended first.
using PendingProof = std::function<boost::asio::awaitable<std::optional<HostKeyProof>>()>;
// Asks the user (title, message); false when declined, unanswered or nobody can be asked.
using ConfirmUpdate = std::function<boost::asio::awaitable<bool>(std::string title, std::string message)>;

struct UpdateTask {
    std::shared_ptr<const sshconf::HostKeyPolicy> policy;
    std::string host;
    std::uint16_t port = 22;
    HostKeyUpdate update;
    ConfirmUpdate confirm;  // empty: the connection has no window to ask through
    knownhosts::RandomSource random = knownhosts::system_random();
};

// The update task: waits for the proof when one was asked (`pending` set), logs the changes, asks
// under UpdateHostKeys ask, and rewrites the user's known_hosts files (the first gets exactly the
// kept keys under the names, later ones lose the names' lines). Never fails the connection.
boost::asio::awaitable<void> update_user_known_hosts(UpdateTask task, PendingProof pending);

// The body after the proof: `proof_flags` one byte per key not matched (empty: no proof asked).
boost::asio::awaitable<void> apply_host_key_update(UpdateTask task, std::vector<std::uint8_t> proof_flags);

}  // namespace quorv::ssh::hostkey_update
