// The parts of a session that do not touch FreeRDP: its making, its control ends and its stop.
// They stay in the program when the session's run over FreeRDP is loaded as a module.
#include <pthread.h>

#include <algorithm>

#include "rdp/session.hpp"

namespace quorv::rdp {

void set_thread_name(const std::string& name) {
    std::size_t n = std::min<std::size_t>(name.size(), 15);
    // Never cut a UTF-8 sequence: step back over continuation bytes.
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    pthread_setname_np(pthread_self(), name.substr(0, n).c_str());
}

void stop_rdp_session(const RdpSessionControl& control) {
    if (control.stop) control.stop->raise();
}

DriverSession::DriverSession(ValidatedRdpConfig config, OutputEventSender output, std::string log_id)
    : config_(std::move(config)), output_(std::move(output)), log_id_(std::move(log_id)) {
    control_.input = std::make_shared<InputQueue>(128);
    control_.stop = std::make_shared<StopSignal>();
    control_.shutdown = std::make_shared<StopSignal>();
    control_.shared_word = std::make_shared<std::atomic<std::uint64_t>>(0);
    control_.clipboard = std::make_shared<ClipboardQueue>();
}

DriverSession::~DriverSession() {
    control_.input->close();
    control_.clipboard->close();
}

std::unique_ptr<DriverSession> new_rdp_session(ValidatedRdpConfig config, OutputEventSender output,
                                               std::string log_id) {
    return std::make_unique<DriverSession>(std::move(config), std::move(output), std::move(log_id));
}

void fail_rdp_session(std::unique_ptr<DriverSession> session, SessionError error) {
    (void)session->output_.send_or_stop(output::ConnectionFailure{std::move(error)}, *session->control_.stop);
    session.reset();
}

}  // namespace quorv::rdp
