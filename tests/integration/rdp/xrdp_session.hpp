// A remote-desktop session against the xrdp peer, set up as users connect (TLS or NLA as the
// server negotiates, the server's certificate accepted when asked), optionally sharing a folder,
// run on its own thread; the test reads its output events as the event pump would.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "desktop_picture.hpp"
#include "rdp/drive_share.hpp"
#include "rdp/output_channel.hpp"
#include "rdp/session.hpp"

namespace quorv::rdp::testing {

class XrdpSession {
  public:
    // Runs on the new session before its thread starts (a test adds what the session needs, such as
    // its clipboard backend).
    using Prepare = std::function<void(DriverSession& session, const RdpSessionControl& control)>;
    // Changes the session start's configuration before it is validated (a test's audio mode).
    using Configure = std::function<RdpClientConfig(RdpClientConfig)>;

    XrdpSession(std::uint16_t port, std::uint16_t width, std::uint16_t height,
                std::optional<DriveShare> share = std::nullopt, const Prepare& prepare = {},
                const Configure& configure = {});
    ~XrdpSession();
    XrdpSession(const XrdpSession&) = delete;
    XrdpSession& operator=(const XrdpSession&) = delete;

    // Reads events until `match` says true (true), or the limit passes or the session ends (false).
    // Counts the connections and the reconnects for a new size on the way.
    bool until(const std::function<bool(const DriverOutputEvent&)>& match,
               std::chrono::seconds limit = std::chrono::seconds(60));
    bool offer(DriverInputEvent event) {
        return control_.input->offer(std::move(event)) == InputOffer::Accepted;
    }

    // The session's events, for a test that reads them itself.
    OutputEventReceiver& receiver() { return *receiver_; }

    // The desktop as the events read by until() paint it.
    DesktopPicture picture;
    int connected_count = 0;
    int reconnects_for_resize = 0;

    // The certificates the session was asked about (DER), in order.
    std::vector<std::vector<std::uint8_t>> certificates_asked() const {
        std::lock_guard lock(asked_->mutex);
        return asked_->certificates;
    }

  private:
    struct Asked {
        mutable std::mutex mutex;
        std::vector<std::vector<std::uint8_t>> certificates;
    };
    std::shared_ptr<Asked> asked_ = std::make_shared<Asked>();
    std::unique_ptr<OutputEventReceiver> receiver_;
    RdpSessionControl control_;
    std::thread thread_;
};

}  // namespace quorv::rdp::testing
