/*
 * Keeps one page connection per window label and sends event frames to one window or to all of
 * them. The map is guarded by a mutex that is held only for lookups and changes; closing and
 * sending happen on shared pointers taken out beforehand, so a connection stays alive even if it
 * is detached meanwhile. The context half hands out the app handle and state under a second mutex
 * and finds stream channels through the hub.
 */
#include "shell/window_hub.hpp"

#include "shell/frames.hpp"

namespace quorv::shell {

// Exactly one side can lose: the old holder, moved out of the slot, or the newcomer. With a free
// slot there is no loser, or one that is already closed.
bool WindowHub::claim(const std::shared_ptr<Connection>& connection, bool take_over) {
    std::shared_ptr<Connection> loser;
    {
        std::lock_guard lock(mutex_);
        auto& slot = windows_[connection->label()];
        const bool free = !slot || slot->closed();
        // An empty tab name never matches, so two unnamed pages are not mistaken for a reload.
        const bool same_tab = !free && !connection->tab().empty() && slot->tab() == connection->tab();
        if (free || connection->keyed() || ((take_over || same_tab) && !slot->keyed())) {
            loser = std::move(slot);
            slot = connection;
        } else {
            loser = connection;
        }
    }
    // Closed outside the lock, because the mutex is not recursive and a close that led back to
    // detach() would block on it.
    if (loser) loser->close(kElsewhereCode, std::string(kElsewhere));
    return loser != connection;
}

void WindowHub::detach(const Connection* connection) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(connection->label());
    // The pointer comparison matters after a takeover: the losing page's late detach must not
    // remove the winner.
    if (it != windows_.end() && it->second.get() == connection) windows_.erase(it);
}

std::shared_ptr<Connection> WindowHub::find(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Connection>> WindowHub::all() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Connection>> out;
    out.reserve(windows_.size());
    for (const auto& [label, connection] : windows_) out.push_back(connection);
    return out;
}

void WindowHub::close_all() {
    for (const auto& connection : all()) connection->close();
    std::lock_guard lock(mutex_);
    windows_.clear();
}

Status WindowHub::deliver(std::string_view window, std::string_view event, std::string payload_json) {
    return send_frame(window, event_frame(event, payload_json));
}

Status WindowHub::deliver_text(std::string_view window, std::string_view event, std::string_view text) {
    return send_frame(window, event_text_frame(event, text));
}

// An empty window name means every open page. With three targets the first two get copies of the
// frame and the third gets the original.
Status WindowHub::send_frame(std::string_view window, std::string frame) {
    // Sending to a window that is not open (or to no window at all) is not a failure.
    if (!window.empty()) {
        if (auto connection = find(window)) connection->send_text(std::move(frame));
        return {};
    }
    auto targets = all();
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Moved on the last pass only.
        // NOLINTNEXTLINE(bugprone-use-after-move)
        targets[i]->send_text(i + 1 == targets.size() ? std::move(frame) : frame);
    }
    return {};
}

std::shared_ptr<AppHandle> ChannelContext::app_handle() const {
    std::lock_guard lock(state_mutex_);
    return app_handle_;
}

void ChannelContext::set_app_handle(std::shared_ptr<AppHandle> handle) {
    std::lock_guard lock(state_mutex_);
    app_handle_ = std::move(handle);
}

std::shared_ptr<state::AppState> ChannelContext::app_state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
}

void ChannelContext::set_app_state(std::shared_ptr<state::AppState> state) {
    std::lock_guard lock(state_mutex_);
    state_ = std::move(state);
}

std::shared_ptr<dispatch::StreamChannel> ChannelContext::stream_channel(std::string_view window,
                                                                        std::uint32_t id) {
    auto connection = hub_.find(window);
    return connection ? connection->channel(id) : nullptr;
}

}  // namespace quorv::shell
