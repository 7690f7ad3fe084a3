/*
 * Runs a remote-desktop session on a thread of its own and lets the test wait on its events and
 * feed it input. The constructor builds configuration, output channel and session in turn, then
 * moves the session into the thread; after that the test works through the receiver and the
 * control. Events are pulled on the test's thread, and each one updates the picture before the
 * test sees it.
 */
#include "session_fixture.hpp"

#include <stdexcept>

namespace quorv::rdp::testing {

std::shared_ptr<CertificateVerifier> CertificateAnswers::verifier() {
    // The callback keeps a pointer to this object, so the object must outlive every session that
    // may ask it.
    return std::make_shared<CertificateVerifier>(
        [this](const std::vector<std::uint8_t>&, const std::string&, StopSignal&) {
            asked.fetch_add(1);
            if (before_answer) before_answer();
            return answer;
        });
}

RunningSession::RunningSession(const records::RdpConnectParams& params,
                               std::shared_ptr<CertificateVerifier> verifier,
                               const std::function<void(ValidatedRdpConfig&)>& adjust,
                               const std::function<void(DriverSession&)>& prepare) {
    auto config = validate_rdp_config(start_config(params, std::move(verifier)));
    if (!config) throw std::runtime_error(config.message());
    if (adjust) adjust(*config);
    auto channel = new_output_channel(16);
    receiver_ = std::make_unique<OutputEventReceiver>(std::move(channel.receiver));
    auto session = new_rdp_session(std::move(*config), std::move(channel.sender), params.id);
    if (prepare) prepare(*session);
    // Taken before the move into the thread below, which leaves `session` empty.
    control_ = session->control();
    thread_ = std::thread([s = std::move(session), id = params.id]() mutable {
        set_thread_name("rdp-" + id);
        run_rdp_session_task(std::move(s));
    });
}

RunningSession::~RunningSession() {
    // The stop comes first, since the join waits for the session task to return.
    stop_rdp_session(control_);
    thread_.join();
}

std::optional<DriverOutputEvent> RunningSession::next(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Receiving comes before the checks, so a limit of 0 ms still takes an event that is
        // already waiting.
        if (auto e = receiver_->try_receive()) {
            picture.apply(*e);
            return e;
        }
        if (receiver_->ended() || std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool RunningSession::until(const std::function<bool(const DriverOutputEvent&)>& match,
                           std::chrono::milliseconds limit) {
    // One deadline covers all the events read here. Those that do not match are consumed, so a
    // later call cannot find them.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        auto e = next(std::chrono::duration_cast<std::chrono::milliseconds>(end - now));
        if (!e) return false;
        if (match(*e)) return true;
    }
}

bool RunningSession::offer(DriverInputEvent event) {
    return control_.input->offer(std::move(event)) == InputOffer::Accepted;
}

records::RdpConnectParams shadow_params(std::uint16_t port, int width, int height) {
    records::RdpConnectParams p;
    p.id = "shadow-test";
    p.host = "127.0.0.1";
    p.port = port;
    p.username = "quorv";
    p.password = "";
    p.width = static_cast<std::uint16_t>(width);
    p.height = static_cast<std::uint16_t>(height);
    return p;
}

}  // namespace quorv::rdp::testing
