/*
 * Runs a complete RDP session on a thread of its own and lets a test follow it through its output
 * events. The constructor builds and validates the configuration, keeps the receiver and the
 * control, and hands the session itself to the thread. From then on the test reaches it only
 * through those two, and the destructor stops it and waits for the thread.
 */
#include "xrdp_session.hpp"

#include <stdexcept>

#include "rdp/start_config.hpp"

namespace quorv::rdp::testing {

XrdpSession::XrdpSession(std::uint16_t port, std::uint16_t width, std::uint16_t height,
                         std::optional<DriveShare> share, const Prepare& prepare,
                         const Configure& configure) {
    records::RdpConnectParams p;
    p.id = "xrdp-misc";
    p.host = "127.0.0.1";
    p.port = port;
    p.username = "quorv";
    p.password = "unused";
    p.width = width;
    p.height = height;
    auto verifier = std::make_shared<CertificateVerifier>(
        [asked = asked_](const std::vector<std::uint8_t>& der, const std::string&, StopSignal&) {
            std::lock_guard lock(asked->mutex);
            asked->certificates.push_back(der);
            return true;
        });
    RdpClientConfig start = start_config(p, verifier);
    if (configure) start = configure(std::move(start));
    auto config = validate_rdp_config(std::move(start));
    if (!config) throw std::runtime_error(config.message());
    auto channel = new_output_channel(16);
    receiver_ = std::make_unique<OutputEventReceiver>(std::move(channel.receiver));
    auto session = new_rdp_session(std::move(*config), std::move(channel.sender), p.id);
    session->set_drive_share(std::move(share));
    // The control must be taken before the session is moved into the thread below.
    control_ = session->control();
    if (prepare) prepare(*session, control_);
    thread_ = std::thread([s = std::move(session)]() mutable { run_rdp_session_task(std::move(s)); });
}

XrdpSession::~XrdpSession() {
    stop_rdp_session(control_);
    thread_.join();
}

bool XrdpSession::until(const std::function<bool(const DriverOutputEvent&)>& match,
                        std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        auto e = receiver_->try_receive();
        if (!e) {
            // An empty receive means either nothing yet or the end, and only the end stops the
            // wait early.
            if (receiver_->ended()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        picture.apply(*e);
        if (std::holds_alternative<output::Connected>(*e)) ++connected_count;
        if (std::holds_alternative<output::ReconnectForResize>(*e)) ++reconnects_for_resize;
        if (match(*e)) return true;
    }
    return false;
}

}  // namespace quorv::rdp::testing
