#include "stream/page_flow.hpp"

#include <string>
#include <utility>
#include <vector>

namespace quorv::stream {

// The windows are told under the registry's lock, so that a page that goes away and a watch
// from that page are ordered: either the watch comes first and the page's going resets it, or
// the page is gone and the watch is refused. A window's own lock is taken inside this one only.

PageFlow::Registration& PageFlow::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        release();
        flow_ = std::move(other.flow_);
        event_ = std::move(other.event_);
        window_ = std::move(other.window_);
    }
    return *this;
}

PageFlow::Registration::~Registration() {
    release();
}

void PageFlow::Registration::release() {
    auto flow = flow_.lock();
    auto window = window_.lock();
    flow_.reset();
    window_.reset();
    if (flow) flow->remove(event_, window);
}

std::shared_ptr<PageFlow> PageFlow::create() {
    return std::shared_ptr<PageFlow>(new PageFlow());
}

void PageFlow::page_opened(PageId page) {
    if (page == 0) return;
    std::lock_guard lock(mutex_);
    pages_.insert(page);
}

void PageFlow::page_acked(PageId page, std::string_view event, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    if (!pages_.contains(page)) return;
    if (auto window = find_locked(event)) window->acknowledged(page, static_cast<std::size_t>(bytes));
}

namespace {

// A channel's streams share the event streams' table under a name no event can have (event names
// hold no blank).
std::string channel_key(PageId page, std::uint32_t channel) {
    return "channel " + std::to_string(page) + " " + std::to_string(channel);
}

}  // namespace

void PageFlow::page_channel_acked(PageId page, std::uint32_t channel, std::uint64_t bytes) {
    page_acked(page, channel_key(page, channel), bytes);
}

void PageFlow::page_gone(PageId page) {
    std::lock_guard lock(mutex_);
    if (pages_.erase(page) == 0) return;
    for (auto it = streams_.begin(); it != streams_.end();) {
        if (auto window = it->second.lock()) {
            window->page_gone(page);
            ++it;
        } else {
            it = streams_.erase(it);
        }
    }
}

PageFlow::Registration PageFlow::add(std::string event, const std::shared_ptr<FlowWindow>& window) {
    {
        std::lock_guard lock(mutex_);
        streams_[event] = window;
    }
    return Registration(weak_from_this(), std::move(event), window);
}

PageFlow::Registration PageFlow::add_channel(PageId page, std::uint32_t channel,
                                             const std::shared_ptr<FlowWindow>& window) {
    std::string key = channel_key(page, channel);
    Registration registration = add(key, window);
    (void)watch(key, page);
    return registration;
}

bool PageFlow::watch(std::string_view event, PageId page) {
    std::lock_guard lock(mutex_);
    if (!pages_.contains(page)) return false;
    auto window = find_locked(event);
    if (!window) return false;
    window->watch(page);
    return true;
}

bool PageFlow::page_open(PageId page) const {
    std::lock_guard lock(mutex_);
    return pages_.contains(page);
}

std::size_t PageFlow::stream_count() const {
    std::lock_guard lock(mutex_);
    std::size_t live = 0;
    for (const auto& [event, window] : streams_) live += window.expired() ? 0 : 1;
    return live;
}

void PageFlow::remove(const std::string& event, const std::shared_ptr<FlowWindow>& window) {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(event);
    if (it == streams_.end()) return;
    auto current = it->second.lock();
    // A newer stream under the same name stays; an expired entry goes either way.
    if (!current || current == window) streams_.erase(it);
}

std::shared_ptr<FlowWindow> PageFlow::find_locked(std::string_view event) const {
    auto it = streams_.find(event);
    return it == streams_.end() ? nullptr : it->second.lock();
}

}  // namespace quorv::stream
