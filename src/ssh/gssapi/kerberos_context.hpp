// A Kerberos V5 security context for the host service of an SSH server, as a GSSAPI initiator
// (MIT krb5). Every call blocks (it may talk to the KDC): run them on the blocking pool. A context
// is used by one thread at a time and moves between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace quorv::ssh::gssapi {

using Bytes = std::vector<std::uint8_t>;

class KerberosContext {
  public:
    // Credentials of the default credentials cache, or of `client_principal`'s cache entry, for
    // "host/<target_host>" with mutual authentication and integrity, and delegation if asked.
    // Errors: "GSSAPIClientIdentity <name>: this account holds no Kerberos credentials for it
    // (...)" with a client principal, otherwise the status sentence (gss_status_text).
    static Result<KerberosContext> create(std::string target_host,
                                          std::optional<std::string> client_principal, bool delegate);

    KerberosContext(KerberosContext&&) noexcept;
    KerberosContext& operator=(KerberosContext&&) noexcept;
    ~KerberosContext();

    struct Step {
        Bytes token;  // to send to the server; may be empty
        bool complete = false;
        bool mutual = false;
        bool integrity = false;
    };
    // One round of the token exchange; the first call takes no input.
    Result<Step> step(const std::optional<Bytes>& input);
    // A message integrity code over `message` (the context must be complete).
    Result<Bytes> get_mic(const Bytes& message) const;
    Result<void> verify_mic(const Bytes& message, const Bytes& mic) const;

    const std::string& service_principal() const;  // "host/<target>"

  private:
    struct State;
    explicit KerberosContext(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// What one gssapi-with-mic step answers.
struct StepContinue {
    Bytes token;
};
struct StepComplete {
    std::optional<Bytes> token;  // absent when the last token was empty
    std::optional<Bytes> mic;    // absent when the context grants no integrity
};
using StepOutcome = std::variant<StepContinue, StepComplete>;

// One step of the user-authentication exchange: creates the context when `context` is empty, steps
// it with `input`, and on completion signs `mic_data`. The context is left in `context` (or
// dropped when the step failed).
Result<StepOutcome> step_with_mic(std::optional<KerberosContext>& context, const std::string& target_host,
                                  const std::optional<std::string>& client_principal, bool delegate,
                                  const std::optional<Bytes>& input, const Bytes& mic_data);

// Checks that a service ticket for "host/<target_host>" can be had: creates a context without
// delegation and makes its first step, then throws both away.
Result<void> probe_target(const std::string& target_host, const std::optional<std::string>& client_principal);

// The sentence for a GSSAPI status: the two Kerberos problems users meet get a plain sentence
// around the library's own text ("no Kerberos ticket: ...", "the KDC does not know the server's
// principal (...)"); anything else is the library's text.
std::string gss_status_text(std::uint32_t major, std::uint32_t minor);

}  // namespace quorv::ssh::gssapi
