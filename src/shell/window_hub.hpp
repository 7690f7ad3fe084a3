// The open page connections by window label (one page per label), the event emitter over them,
// and the ShellContext that command handlers see.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/call.hpp"
#include "shell/connection.hpp"

namespace quorv::shell {

class WindowHub final : public dispatch::Emitter {
  public:
    // The close code and sentence of a page that may not hold its window's label, because
    // another page holds it or has just taken it over.
    static constexpr std::uint16_t kElsewhereCode = 4001;
    static constexpr std::string_view kElsewhere = "Quorv is open in another tab or window.";

    // Registers `connection` under its label. When another open page holds the label, the new
    // one takes it only when it is a window the shell opened (`keyed`), or when the holder is not
    // such a window and the new page asks to take over (`take_over`) or is the holder's own tab
    // loaded again (the same non-empty tab name: a reload whose old page has not gone yet); the
    // page that loses is closed with kElsewhereCode. False when `connection` was refused (it is closed then).
    bool claim(const std::shared_ptr<Connection>& connection, bool take_over);
    // Forgets `connection` if it is still the one registered under its label.
    void detach(const Connection* connection);
    std::shared_ptr<Connection> find(std::string_view label) const;
    std::vector<std::shared_ptr<Connection>> all() const;
    void close_all();
    std::uint64_t page_of(std::string_view window) const override {
        auto connection = find(window);
        return connection ? connection->page() : 0;
    }

  protected:
    Status deliver(std::string_view window, std::string_view event, std::string payload_json) override;
    Status deliver_text(std::string_view window, std::string_view event, std::string_view text) override;

  private:
    Status send_frame(std::string_view window, std::string frame);

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Connection>, std::less<>> windows_;
};

class ChannelContext final : public dispatch::ShellContext {
  public:
    explicit ChannelContext(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

    std::shared_ptr<state::AppState> app_state() const override;
    void set_app_state(std::shared_ptr<state::AppState> state);
    boost::asio::any_io_executor task_executor() const override { return executor_; }
    dispatch::Emitter& emitter() override { return hub_; }
    std::shared_ptr<dispatch::StreamChannel> stream_channel(std::string_view window,
                                                            std::uint32_t id) override;

    WindowHub& hub() { return hub_; }
    std::shared_ptr<AppHandle> app_handle() const override;
    void set_app_handle(std::shared_ptr<AppHandle> handle);

  private:
    boost::asio::any_io_executor executor_;
    WindowHub hub_;
    mutable std::mutex state_mutex_;
    std::shared_ptr<state::AppState> state_;
    std::shared_ptr<AppHandle> app_handle_;
};

}  // namespace quorv::shell
