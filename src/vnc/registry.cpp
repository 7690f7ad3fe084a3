#include "vnc/registry.hpp"

#include "logging/log.hpp"
#include "vnc/events.hpp"

namespace quorv::vnc {

VncSessionHandle::~VncSessionHandle() {
    if (link_) link_->commands.close();
}

VncSessionHandle& VncSessionHandle::operator=(VncSessionHandle&& other) noexcept {
    if (this != &other) {
        if (link_) link_->commands.close();
        link_ = std::move(other.link_);
    }
    return *this;
}

std::string no_session_text(std::string_view id) {
    return "no VNC session " + std::string(id);
}

namespace {

// Queues Close without waiting; the task is aborted when that cannot be done.
void close_or_abort(VncSessionLink& link) {
    if (link.commands.try_send(VncCommand(CloseInput{})) != runtime::TrySend::sent) link.abort();
}

}  // namespace

VncRegistry::VncRegistry(VncSessionEnv env) : env_(std::move(env)) {}

bool VncRegistry::running(std::string_view id) const {
    auto it = entries_.find(id);
    return it != entries_.end() && it->second.running();
}

void VncRegistry::register_session(const boost::asio::any_io_executor& executor,
                                   std::shared_ptr<frames::FrameOutlet> outlet, VncConnectParams params,
                                   std::optional<VncTunnel> tunnel,
                                   std::shared_ptr<platform::LocalClipboard> clipboard) {
    const std::string id = params.id;
    if (auto it = entries_.find(id); it != entries_.end() && it->second.running()) {
        QLOG_INFO(kSessionLogTarget, "VNC {}: panel re-attached to the running session", id);
        const std::shared_ptr<VncSessionLink>& link = it->second.link();
        frames::attach_panel(link->sink, link->pacing, std::move(outlet));
        if (env_.emit) (void)env_.emit.send(events::kStatus, id, status_of(DesktopConnected{}));
        return;  // params and tunnel are dropped here
    }
    if (auto it = entries_.find(id); it != entries_.end()) {
        (void)it->second.link()->commands.try_send(VncCommand(CloseInput{}));
        entries_.erase(it);
    }
    auto link = std::make_shared<VncSessionLink>(std::move(outlet));
    VncSessionEnv env = env_;
    if (clipboard) env.clipboard = std::move(clipboard);
    start_vnc_session(executor, std::move(env), std::move(params), std::move(tunnel), link);
    entries_.insert_or_assign(id, VncSessionHandle(std::move(link)));
}

Status VncRegistry::send(std::string_view id, VncCommand command) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return make_error(Errc::not_found, no_session_text(id));
    switch (it->second.link()->commands.try_send(std::move(command))) {
        case runtime::TrySend::sent:
            return {};
        case runtime::TrySend::full:
            return make_error(Errc::unavailable, std::string(kNoCapacity));
        case runtime::TrySend::closed:
            break;
    }
    return make_error(Errc::unavailable, std::string(kChannelClosed));
}

Status VncRegistry::ack(std::string_view id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return make_error(Errc::not_found, no_session_text(id));
    it->second.link()->pacing.acknowledge();
    return {};
}

Status VncRegistry::close(std::string_view id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return make_error(Errc::not_found, no_session_text(id));
    VncSessionHandle handle = std::move(it->second);
    entries_.erase(it);
    close_or_abort(*handle.link());
    return {};
}

void VncRegistry::close_all() {
    auto entries = std::exchange(entries_, {});
    for (auto& [id, handle] : entries) {
        QLOG_INFO(kSessionLogTarget, "VNC {}: closing on exit", id);
        close_or_abort(*handle.link());
    }
}

std::shared_ptr<VncSessionLink> VncRegistry::link(std::string_view id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second.link();
}

}  // namespace quorv::vnc
