// The question about a server certificate that strict checking refused: asked through the
// host-key question of the SSH connections ("rdp:<host>:<port>", key type "x509 certificate"),
// answered from the application's own store of accepted identities when it knows the certificate.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "dispatch/call.hpp"
#include "rdp/config.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::rdp_cmd {

// How long the session waits for the user's answer.
inline constexpr std::chrono::seconds kCertificateAnswerLimit{130};

// A verifier that runs the question on the application's runtime and waits (on the session thread)
// for its answer, at most kCertificateAnswerLimit or until the session is stopped.
std::shared_ptr<rdp::CertificateVerifier> certificate_question(std::shared_ptr<dispatch::ShellContext> shell,
                                                               std::shared_ptr<state::AppState> state,
                                                               std::string host, std::uint16_t port);

}  // namespace quorv::ipc::rdp_cmd
