// A remote-desktop session against a real shadow server: the session runs on its own thread and
// the test reads its output events as the application's event pump would.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "desktop_picture.hpp"
#include "rdp/output_channel.hpp"
#include "rdp/session.hpp"
#include "rdp/start_config.hpp"

namespace quorv::rdp::testing {

// Answers certificate questions and counts them.
struct CertificateAnswers {
    std::atomic<int> asked{0};
    bool answer = false;
    // Called before answering (a test holds the question open here).
    std::function<void()> before_answer;

    std::shared_ptr<CertificateVerifier> verifier();
};

class RunningSession {
  public:
    // Validates `params`' configuration (after `adjust`), lets `prepare` set the session up and
    // starts the session thread.
    RunningSession(const records::RdpConnectParams& params, std::shared_ptr<CertificateVerifier> verifier,
                   const std::function<void(ValidatedRdpConfig&)>& adjust = {},
                   const std::function<void(DriverSession&)>& prepare = {});
    ~RunningSession();

    const RdpSessionControl& control() const { return control_; }
    // The next event, waiting at most `limit`; none when nothing came or the channel ended.
    std::optional<DriverOutputEvent> next(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Reads until an event satisfies `match` (true) or the limit passes or the channel ends (false).
    bool until(const std::function<bool(const DriverOutputEvent&)>& match,
               std::chrono::milliseconds limit = std::chrono::seconds(30));
    bool ended() const { return receiver_->ended(); }
    // Offers one input event; true when accepted.
    bool offer(DriverInputEvent event);

    // The desktop as the events read so far paint it.
    DesktopPicture picture;

  private:
    std::unique_ptr<OutputEventReceiver> receiver_;
    RdpSessionControl control_;
    std::thread thread_;
};

records::RdpConnectParams shadow_params(std::uint16_t port, int width = 640, int height = 480);

template <class T>
const T* as(const std::optional<DriverOutputEvent>& event) {
    return event ? std::get_if<T>(&*event) : nullptr;
}

}  // namespace quorv::rdp::testing
