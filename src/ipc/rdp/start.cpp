#include "ipc/rdp/start.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <filesystem>
#include <thread>

#include "ipc/rdp/certificate_question.hpp"
#include "ipc/rdp/pump.hpp"
#include "ipc/rdp/rdp_status.hpp"
#include "logging/log.hpp"
#include "rdp/log_targets.hpp"
#include "rdp/page_events.hpp"
#include "rdp/start_config.hpp"

namespace quorv::ipc::rdp_cmd {

Status start_rdp_session(rdp::RdpRegistry& registry, std::shared_ptr<dispatch::ShellContext> shell,
                         std::shared_ptr<state::AppState> state, records::RdpConnectParams params,
                         std::shared_ptr<dispatch::StreamChannel> on_frame) {
    const std::string id = params.id;
    if (auto it = registry.sessions.find(id); it != registry.sessions.end()) {
        if (it->second.running()) {
            QLOG_INFO(quorv::rdp::kRdpLog, "RDP {}: panel re-attached to the running session", id);
            if (it->second.frames) it->second.frames->reattach(std::move(on_frame));
            rdp_status_forwarder(shell, id)(records::ConnectionState{records::connection_state::Connected{}});
            // The new panel starts with touch as the pointer: it hears where the channel stands.
            if (it->second.touch)
                (void)shell->emitter().send(
                    rdp::events::kTouch, id,
                    touch_channel_record(it->second.touch->load(std::memory_order_acquire)));
            return ok_status();
        }
        rdp::RdpSessionHandle old = std::move(it->second);
        registry.sessions.erase(it);
        // Its thread has ended, so its output channel has closed and its pump is ending by itself.
        rdp::stop_rdp_session(old.control);
    }

    QLOG_INFO(quorv::rdp::kRdpLog, "RDP {}: connecting to {}:{} as {} at {}x{}", id, params.host, params.port,
              params.username, params.width, params.height);
    auto verifier = certificate_question(shell, state, params.host, params.port);
    auto validated = rdp::validate_rdp_config(rdp::start_config(params, std::move(verifier)));
    if (!validated) {
        QLOG_WARN(quorv::rdp::kRdpLog, "RDP {}: configuration rejected: {}", id, validated.message());
        return std::move(validated).error();
    }
    std::optional<rdp::DriveShare> share;
    if (params.sharePath) {
        std::string trimmed = *params.sharePath;
        trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
        if (!trimmed.empty()) {
            std::error_code ec;
            if (!std::filesystem::is_directory(*params.sharePath, ec)) {
                QLOG_WARN(quorv::rdp::kRdpLog, "RDP {}: not sharing {}: {}", id, *params.sharePath,
                          "not a directory");
            } else {
                QLOG_INFO(quorv::rdp::kRdpLog, "RDP {}: sharing {} as a drive", id, *params.sharePath);
                share = rdp::DriveShare{*params.sharePath, rdp::drive_name_for(*params.sharePath)};
            }
        }
    }

    auto channel = rdp::new_output_channel(16);
    const bool clipboard_on = !validated->clipboard_disabled;
    auto session = rdp::new_rdp_session(std::move(*validated), std::move(channel.sender), id);
    session->set_drive_share(std::move(share));
    rdp::RdpSessionHandle handle;
    if (clipboard_on) {
        auto bridge = rdp::start_clipboard_bridge(id, state->local_clipboard, session->control().clipboard);
        if (!bridge) {
            return make_error(Errc::unavailable,
                              "could not start the RDP clipboard thread: " + bridge.message());
        }
        session->set_clipboard_backend(std::move(bridge->factory));
        handle.clipboard = std::move(bridge->inbox);
    }
    handle.control = session->control();
    handle.thread_finished = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([session = std::move(session), finished = handle.thread_finished, id]() mutable {
            rdp::set_thread_name("rdp-" + id);
            rdp::run_rdp_session_task(std::move(session));
            finished->store(true, std::memory_order_release);
        });
        thread.detach();
    } catch (const std::system_error& e) {
        return make_error(Errc::unavailable,
                          std::string("could not start the RDP session thread: ") + e.what());
    }

    auto frames = std::make_shared<PacedFrames>(std::move(on_frame));
    handle.frames = frames;
    boost::asio::co_spawn(
        shell->task_executor(),
        pump_rdp_output(id, std::move(channel.receiver), frames, rdp_status_forwarder(shell, id),
                        rdp_touch_forwarder(shell, id, handle.touch), rdp_sound_forwarder(shell, id)),
        boost::asio::detached);
    registry.sessions.insert_or_assign(id, std::move(handle));
    return ok_status();
}

}  // namespace quorv::ipc::rdp_cmd
