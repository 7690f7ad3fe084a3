#include "dispatch/origin.hpp"

#include <vector>

namespace quorv::dispatch {

namespace {

// Begins every peer key; no stream key (a command area's name) begins with it.
constexpr char kPeerMark = '\x1e';

bool is_peer(const std::string& key) {
    return !key.empty() && key.front() == kPeerMark;
}

}  // namespace

CallOrigin::CallOrigin(std::size_t running_limit) : limit_(running_limit == 0 ? 1 : running_limit) {}

std::string CallOrigin::peer_key(std::string_view peer) {
    std::string key(1, kPeerMark);
    key += peer;
    return key;
}

bool CallOrigin::admit(std::string stream, std::function<void()> start) {
    {
        std::lock_guard lock(mutex_);
        const bool full = waiting_.size() >= kWaitingLimit;
        if (stream.empty()) {
            if (running_ >= limit_) {
                if (full) return false;
                waiting_.push_back(Waiting{std::move(stream), std::move(start)});
                return true;
            }
            ++running_;
        } else if (is_peer(stream)) {
            std::size_t& own = peers_[stream];
            if (own >= limit_) {
                if (full) return false;
                waiting_.push_back(Waiting{std::move(stream), std::move(start)});
                return true;
            }
            ++own;
            ++peer_running_;
        } else {
            // Stream input has its own admission: it waits only for its own stream's earlier
            // calls, never for places that calls waiting on a peer may hold.
            Stream& own = streams_[stream];
            if (own.running || own.waiting > 0) {
                if (full) return false;
                ++own.waiting;
                waiting_.push_back(Waiting{std::move(stream), std::move(start)});
                return true;
            }
            own.running = true;
        }
    }
    start();
    return true;
}

void CallOrigin::finished(const std::string& stream) {
    std::vector<std::function<void()>> starting;
    {
        std::lock_guard lock(mutex_);
        if (stream.empty()) {
            if (running_ > 0) --running_;
        } else if (is_peer(stream)) {
            if (auto it = peers_.find(stream); it != peers_.end()) {
                if (peer_running_ > 0) --peer_running_;
                if (--it->second == 0) peers_.erase(it);
            }
        } else if (auto it = streams_.find(stream); it != streams_.end()) {
            it->second.running = false;
            if (it->second.waiting == 0) streams_.erase(it);
        }
        // The waiting calls start in order: a stream's next call once that stream is free, other
        // calls as places free up. A call whose stream is running is passed over, and so are the
        // later calls of that stream.
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (is_peer(it->stream)) {
                std::size_t& own = peers_[it->stream];
                if (own >= limit_) {
                    ++it;
                    continue;
                }
                ++own;
                ++peer_running_;
            } else if (!it->stream.empty()) {
                Stream& own = streams_[it->stream];
                if (own.running) {
                    ++it;
                    continue;
                }
                own.running = true;
                --own.waiting;
            } else {
                if (running_ >= limit_) {
                    ++it;
                    continue;
                }
                ++running_;
            }
            starting.push_back(std::move(it->start));
            it = waiting_.erase(it);
        }
    }
    for (auto& start : starting) start();
}

void CallOrigin::on_cancel(std::int64_t call, std::function<void()> cancel) {
    std::lock_guard lock(mutex_);
    cancels_[call] = std::move(cancel);
}

void CallOrigin::forget_cancel(std::int64_t call) {
    std::lock_guard lock(mutex_);
    cancels_.erase(call);
}

bool CallOrigin::cancel(std::int64_t call) {
    std::function<void()> cancel;
    {
        std::lock_guard lock(mutex_);
        auto it = cancels_.find(call);
        if (it == cancels_.end()) return false;
        cancel = std::move(it->second);
        cancels_.erase(it);
    }
    cancel();
    return true;
}

std::size_t CallOrigin::running() const {
    std::lock_guard lock(mutex_);
    return running_ + peer_running_;
}

std::size_t CallOrigin::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace quorv::dispatch
