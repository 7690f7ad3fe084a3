#include "runtime/call_closer.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

namespace quorv::runtime {

namespace asio = boost::asio;

std::shared_ptr<asio::steady_timer> CallCloser::enter(const asio::any_io_executor& executor) {
    auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    std::lock_guard lock(mutex_);
    if (closed_) return nullptr;
    std::erase_if(waits_, [](const auto& wait) { return wait.expired(); });
    waits_.push_back(timer);
    return timer;
}

void CallCloser::close() {
    std::vector<std::weak_ptr<asio::steady_timer>> waits;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        waits.swap(waits_);
    }
    for (const auto& wait : waits) {
        std::shared_ptr<asio::steady_timer> timer = wait.lock();
        if (!timer) continue;
        // On the timer's own executor; an expiry in the past also ends a wait not begun yet.
        asio::post(timer->get_executor(),
                   [timer] { timer->expires_at(asio::steady_timer::time_point::min()); });
    }
}

bool CallCloser::closed() {
    std::lock_guard lock(mutex_);
    return closed_;
}

asio::awaitable<void> wait_closed(std::shared_ptr<asio::steady_timer> timer) {
    boost::system::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace quorv::runtime
