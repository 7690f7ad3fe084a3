// The decision about a server's host key, made after key exchange and before login, against the
// application's own store of host identities (trust on first use) under the host's
// StrictHostKeyChecking mode:
//
//   mode         nothing on record          another fingerprint on record
//   yes          refused                    refused
//   accept-new   accepted and recorded      refused
//   no           accepted and recorded      accepted; the new fingerprint replaces the old
//   ask          the user is asked          the user is asked (told the key changed)
//
// The same fingerprint on record passes silently. What the user accepts is recorded; a user's
// refusal, an unanswered question and a connection nobody can ask are refusals.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "prompts/prompter.hpp"
#include "runtime/runtime.hpp"
#include "ssh/base/callbacks.hpp"
#include "ssh/base/host_key.hpp"
#include "ssh/hostkeys/events.hpp"
#include "ssh/hostkeys/question.hpp"
#include "ssh/hostkeys/store.hpp"

namespace quorv::ssh::hostkeys {

enum class StrictHostKeyChecking : std::uint8_t { yes = 0, accept_new = 1, no = 2, ask = 3 };

// The mode from the StrictHostKeyChecking option's value: "yes" or "true" give yes; "accept-new"
// gives accept_new; "no", "off" or "false" give no only when the user accepted that weakening,
// else ask; any other value, or none, gives ask.
StrictHostKeyChecking strict_host_key_checking_from(std::optional<std::string_view> value,
                                                    bool weakening_accepted);

// The store key of an SSH server: "{host}:{port}" with the host as connected.
std::string host_store_key(std::string_view host, std::uint16_t port);

// Whom a check reads, asks and tells. Must outlive the checks that use it.
struct IdentityCheckContext {
    std::shared_ptr<HostIdentityFile> store;  // null: nothing on record, nothing is recorded
    prompts::Prompter* prompter = nullptr;    // null: nobody can be asked, so a question is a refusal
    EventSender events;                       // "ssh-hostkey-refused"; empty: refusals are only logged
    // Whose blocking pool reads and writes the store; null: the runtime of the calling worker.
    runtime::Runtime* runtime = nullptr;
    std::chrono::steady_clock::duration prompt_limit = kHostKeyPromptTimeLimit;
};

// One identity to check: the server as connected, its store key and the presented key.
struct HostIdentity {
    std::string host;
    std::uint16_t port = 22;
    std::string store_key;
    std::string fingerprint;
    std::string key_type;
};

struct IdentityVerdict {
    bool accepted = false;
    // When refused, the sentence the connect fails with.
    std::string refusal;
};

// Checks `identity` against the store under `mode` (see the table above). Refusals by the mode
// are logged and sent as "ssh-hostkey-refused"; a user's refusal is only logged (the front end
// knows its own answer). Accepted identities are recorded; a failure to record still accepts,
// for this connection only. `dns_match`: what SSHFP records said, shown with the question.
boost::asio::awaitable<IdentityVerdict> verify_host_identity(const IdentityCheckContext& context,
                                                             HostIdentity identity,
                                                             StrictHostKeyChecking mode,
                                                             std::optional<bool> dns_match = std::nullopt);
// verify_host_identity in mode ask.
boost::asio::awaitable<IdentityVerdict> confirm_host_identity(const IdentityCheckContext& context,
                                                              HostIdentity identity);

// What the host-key check of one connection is given.
struct HostKeyPolicy {
    StrictHostKeyChecking mode = StrictHostKeyChecking::ask;
    IdentityCheckContext context;
    StageSink stage;  // told "hostkey" as the check starts; empty for connections nobody follows
    // The check against the OpenSSH known_hosts files, for hosts whose settings send it there;
    // when set it decides in place of the own store. Empty until those files are read.
    std::function<boost::asio::awaitable<Status>(const HostKey&)> known_hosts_files;
};

// The check a client runs on its server's host key (ClientHooks::check_host_key): success when
// the key is trusted; a refusal is SshError::connection_failed with the refusal's sentence.
using HostKeyCheck = std::function<boost::asio::awaitable<Status>(const HostKey&)>;
HostKeyCheck make_host_key_check(HostKeyPolicy policy);

// The same check as one operation.
boost::asio::awaitable<Status> check_host_key(HostKeyPolicy policy, HostKey key);

}  // namespace quorv::ssh::hostkeys
