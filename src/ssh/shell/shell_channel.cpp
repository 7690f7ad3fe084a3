// The shell loop's channel over a libssh channel of a live connection.
#include "ssh/shell/shell_channel.hpp"

#include "ssh/client/client.hpp"
#include "ssh/client/session_core.hpp"

namespace quorv::ssh::shell {

namespace asio = boost::asio;

namespace {

class ClientShellChannel final : public ShellChannel {
  public:
    ClientShellChannel(std::unique_ptr<client::Channel> channel, std::shared_ptr<SharedConnection> handle)
        : channel_(std::move(channel)), handle_(std::move(handle)) {}

    asio::awaitable<std::optional<client::ChannelMessage>> next_message(std::size_t max_bytes) override {
        // Without a time limit, nothing comes back only when the wait was cancelled (the message
        // stays with the channel for the next wait).
        co_return co_await channel_->next_message(std::nullopt, max_bytes, stop_);
    }
    bool stop_waits_on(const std::atomic<bool>* flag) override {
        stop_ = flag;
        return true;
    }
    void stop_waits() override { channel_->wake_waiters(); }
    std::optional<client::ChannelMessage> try_message(std::size_t max_bytes) override {
        // Only on the connection's strand, where the loop runs, can the channel be looked at now.
        if (!channel_->core()->strand().running_in_this_thread()) return std::nullopt;
        return channel_->try_message(max_bytes);
    }
    asio::awaitable<Status> write(std::string data) override {
        co_return co_await channel_->write(std::move(data));
    }
    asio::awaitable<Status> change_window_size(std::uint32_t cols, std::uint32_t rows) override {
        co_return co_await channel_->change_window_size(cols, rows);
    }
    asio::awaitable<Status> send_break(std::uint32_t milliseconds) override {
        co_return co_await channel_->send_break(milliseconds);
    }
    asio::awaitable<void> close() override { co_await channel_->close(); }
    asio::awaitable<Status> ping() override {
        auto client = connection();
        if (!client) co_return make_error("The connection is gone.");
        auto guard = co_await handle_->lock.lock();
        co_return co_await client->ping();
    }
    asio::awaitable<Status> rekey() override {
        auto client = connection();
        if (!client) co_return make_error("The connection is gone.");
        auto guard = co_await handle_->lock.lock();
        co_return co_await client->rekey();
    }

    std::optional<std::string> connection_end_reason() const override {
        return channel_->core()->end_reason();
    }

  private:
    std::shared_ptr<client::Client> connection() const {
        if (!handle_) return nullptr;
        return std::dynamic_pointer_cast<client::Client>(handle_->connection);
    }

    std::unique_ptr<client::Channel> channel_;
    std::shared_ptr<SharedConnection> handle_;
    const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace

std::unique_ptr<ShellChannel> make_shell_channel(std::unique_ptr<client::Channel> channel,
                                                 std::shared_ptr<SharedConnection> handle) {
    return std::make_unique<ClientShellChannel>(std::move(channel), std::move(handle));
}

}  // namespace quorv::ssh::shell
