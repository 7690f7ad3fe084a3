// The window host without windows: its event loop is a private io_context run on the calling
// thread, ended by quit() or by SIGINT/SIGTERM (exit code 0).
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <atomic>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/window_host.hpp"

namespace quorv::shell {

namespace {

namespace asio = boost::asio;

class HeadlessHost final : public WindowHost {
  public:
    bool has_windows() const override { return false; }

    int run(std::function<void()> on_started) override {
        {
            std::lock_guard lock(mutex_);
            if (ended_) return exit_code_;
            loop_thread_ = std::this_thread::get_id();
            running_ = true;
        }
        auto work = asio::make_work_guard(io_);
        asio::signal_set signals(io_, SIGINT, SIGTERM);
        signals.async_wait([this](const boost::system::error_code& ec, int) {
            if (!ec) quit(0);
        });
        if (on_started) asio::post(io_, std::move(on_started));
        io_.run();
        std::lock_guard lock(mutex_);
        running_ = false;
        ended_ = true;
        return exit_code_;
    }

    void quit(int exit_code) override {
        {
            std::lock_guard lock(mutex_);
            if (quitting_) return;
            quitting_ = true;
            exit_code_ = exit_code;
            if (!running_) ended_ = true;
        }
        io_.stop();
    }

    Status run_on_loop(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            if (ended_ || quitting_) return make_error("The shell's event loop has ended.");
            if (running_ && std::this_thread::get_id() == loop_thread_) {
                // Run at once when already on the loop.
            } else {
                asio::post(io_, std::move(fn));
                return {};
            }
        }
        fn();
        return {};
    }

    void set_handlers(HostHandlers handlers) override {
        std::lock_guard lock(mutex_);
        handlers_ = std::move(handlers);
    }
    Status install_menus_and_tray() override { return {}; }

    Status open_window(const WindowSpec&) override { return no_windows(); }
    bool window_exists(std::string_view) const override { return false; }
    Status show(std::string_view) override { return no_windows(); }
    Status restore(std::string_view) override { return no_windows(); }
    Status focus(std::string_view) override { return no_windows(); }
    Status hide(std::string_view) override { return no_windows(); }
    Result<PhysicalSize> outer_size(std::string_view) const override { return no_windows(); }
    Status set_size(std::string_view, PhysicalSize) override { return no_windows(); }

  private:
    static Error no_windows() { return make_error("There are no windows in headless mode."); }

    asio::io_context io_{1};
    mutable std::mutex mutex_;
    std::thread::id loop_thread_;
    bool running_ = false;
    bool quitting_ = false;
    bool ended_ = false;
    int exit_code_ = 0;
    HostHandlers handlers_;
};

}  // namespace

std::unique_ptr<WindowHost> make_headless_host() {
    return std::make_unique<HeadlessHost>();
}

}  // namespace quorv::shell
