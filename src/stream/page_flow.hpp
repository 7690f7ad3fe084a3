// The pages of the front end and the streams they show. The shell tells it when a page's
// connection opens and goes away and hands it every acknowledgement frame
// ({"t":"ack","event":"<name>","bytes":N} for an output event, {"t":"ack","channel":N,"bytes":B}
// for a message of a stream channel); streams register their flow window under their output
// event's name, or under the page and number of the channel they send on, and the command layer
// says which page shows an event stream (watch). A channel belongs to the page that made it, so
// its window is watched by that page from the start.
//
// A page that has gone, or that was never opened, cannot watch or acknowledge anything, so a
// call from a page that closed meanwhile never binds a stream to a page that will not come back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "stream/flow_window.hpp"

namespace quorv::stream {

class PageFlow : public std::enable_shared_from_this<PageFlow> {
  public:
    // Removes its stream from the registry when destroyed (unless a newer stream took the name).
    class [[nodiscard]] Registration {
      public:
        Registration() = default;
        Registration(Registration&&) noexcept = default;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

      private:
        friend class PageFlow;
        Registration(std::weak_ptr<PageFlow> flow, std::string event, std::weak_ptr<FlowWindow> window)
            : flow_(std::move(flow)), event_(std::move(event)), window_(std::move(window)) {}
        void release();
        std::weak_ptr<PageFlow> flow_;
        std::string event_;
        std::weak_ptr<FlowWindow> window_;
    };

    static std::shared_ptr<PageFlow> create();

    // From the shell.
    void page_opened(PageId page);
    void page_acked(PageId page, std::string_view event, std::uint64_t bytes);
    void page_channel_acked(PageId page, std::uint32_t channel, std::uint64_t bytes);
    void page_gone(PageId page);

    // The stream whose output event is `event` (a newer one replaces an older of the same name).
    Registration add(std::string event, const std::shared_ptr<FlowWindow>& window);
    // The stream that sends on channel `channel` of `page`, watched by that page at once (when the
    // page is open; otherwise it counts nothing and never holds).
    Registration add_channel(PageId page, std::uint32_t channel, const std::shared_ptr<FlowWindow>& window);
    // The view of `page` shows the stream of `event` from now on. False when the page is not
    // open or no such stream is registered.
    bool watch(std::string_view event, PageId page);

    bool page_open(PageId page) const;
    std::size_t stream_count() const;

  private:
    PageFlow() = default;
    void remove(const std::string& event, const std::shared_ptr<FlowWindow>& window);
    std::shared_ptr<FlowWindow> find_locked(std::string_view event) const;

    mutable std::mutex mutex_;
    std::set<PageId> pages_;
    std::map<std::string, std::weak_ptr<FlowWindow>, std::less<>> streams_;
};

}  // namespace quorv::stream
