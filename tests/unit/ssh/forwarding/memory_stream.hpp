// Byte streams for the forwarding tests: an in-memory one that hands out its input a few bytes at a
// time and keeps what was written.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "ssh/forwarding/stream_copy.hpp"

namespace quorv::ssh::forwarding::test {

class MemoryStream final : public ByteStream {
  public:
    explicit MemoryStream(std::string input, std::size_t piece = 3)
        : input_(std::move(input)), piece_(piece) {}

    boost::asio::awaitable<Result<std::size_t>> read(std::span<char> buffer) override {
        const std::size_t n = std::min({buffer.size(), piece_, input_.size() - at_});
        std::copy_n(input_.data() + at_, n, buffer.data());
        at_ += n;
        co_return n;
    }
    boost::asio::awaitable<Status> write(std::span<const char> data) override {
        if (refuse_writes) co_return make_error(Errc::io, "Broken pipe");
        written.append(data.data(), data.size());
        write_sizes.push_back(data.size());
        co_return ok_status();
    }
    boost::asio::awaitable<Status> shutdown_write() override {
        shut_down = true;
        co_return ok_status();
    }

    std::string unread() const { return input_.substr(at_); }

    std::string written;
    std::vector<std::size_t> write_sizes;
    bool shut_down = false;
    bool refuse_writes = false;

  private:
    std::string input_;
    std::size_t at_ = 0;
    std::size_t piece_;
};

}  // namespace quorv::ssh::forwarding::test
