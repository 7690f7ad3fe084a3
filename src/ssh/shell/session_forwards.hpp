// The forwards of one terminal session as its escape command line sees them: the registry the
// session start made, or one made on the first forwarding command (with a forwarding state given to
// the connection, so that the server's channels for a new remote forward are taken).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <vector>

#include "ssh/base/live.hpp"
#include "ssh/forwarding/forward_records.hpp"
#include "ssh/shellio/command_line.hpp"

namespace quorv::ssh::shell {

class SessionForwards final : public shellio::ForwardCommands {
  public:
    SessionForwards(std::shared_ptr<SharedConnection> handle,
                    std::shared_ptr<forwarding::ForwardRegistry> registry)
        : handle_(std::move(handle)), registry_(std::move(registry)) {}

    boost::asio::awaitable<Result<std::string>> request_local(shellio::Forward spec) override;
    boost::asio::awaitable<Result<std::string>> request_dynamic(shellio::Forward spec) override;
    boost::asio::awaitable<Result<std::string>> request_remote(shellio::Forward spec) override;
    boost::asio::awaitable<bool> cancel_local(std::uint16_t port) override;
    boost::asio::awaitable<Result<RemoteCancel>> cancel_remote(std::uint16_t port) override;
    boost::asio::awaitable<std::vector<std::string>> forward_lines() override;

  private:
    boost::asio::awaitable<Result<std::shared_ptr<forwarding::ForwardRegistry>>> registry();

    std::shared_ptr<SharedConnection> handle_;
    std::shared_ptr<forwarding::ForwardRegistry> registry_;
};

}  // namespace quorv::ssh::shell
