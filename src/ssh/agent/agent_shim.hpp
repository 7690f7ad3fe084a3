// The in-process SSH agent: one end of a socket pair goes to libssh (ssh_set_agent_socket), and
// a thread of its own answers on the other end. It lists exactly one identity, the signer being
// tried, and hands every signing request for that key to the signer; anything else is refused.
// This is how libssh, which has no signing callback, logs in with keys it cannot sign for
// itself (keys of the user's agent, token keys, security keys).
//
// libssh asks its agent for rsa-sha2-512 whenever the server offers it, even when the login
// request names rsa-sha2-256 (PubkeyAcceptedAlgorithms): the signature would then not match the
// request. The shim reads the algorithm from the request being signed and passes the signer the
// RSA flags of that algorithm.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/result.hpp"
#include "ssh/base/external_signer.hpp"
#include "ssh/base/fd.hpp"

namespace quorv::ssh::agent {

class AgentShim {
  public:
    // Starts serving `signer`, which must outlive the shim.
    static Result<std::unique_ptr<AgentShim>> start(ExternalSigner& signer);
    // Stops the thread and closes both ends (libssh must no longer use its end).
    ~AgentShim();
    AgentShim(const AgentShim&) = delete;
    AgentShim& operator=(const AgentShim&) = delete;

    // The end libssh talks on; it stays owned by the shim.
    int libssh_end() const { return libssh_end_.get(); }
    // Signing requests answered with a signature, and the last signer error ("" when none).
    int signatures() const { return signatures_.load(); }
    std::string last_error() const;

    // Only start() makes one.
    class Key {
        friend class AgentShim;
        Key() = default;
    };
    AgentShim(Key, ExternalSigner& signer, UniqueFd libssh_end, UniqueFd own_end, UniqueFd stop_read,
              UniqueFd stop_write);

  private:
    void serve();

    ExternalSigner& signer_;
    UniqueFd libssh_end_;
    UniqueFd own_end_;
    UniqueFd stop_read_;
    UniqueFd stop_write_;
    std::atomic<int> signatures_{0};
    mutable std::mutex error_mutex_;
    std::string last_error_;
    std::thread thread_;
};

}  // namespace quorv::ssh::agent
