#include "rdp/gateway/framed.hpp"

#include <array>

namespace quorv::rdp::gateway {

namespace asio = boost::asio;

HintAnswer bounded_rdcleanpath_hint(std::span<const std::uint8_t> bytes) {
    HintAnswer answer = rdcleanpath_hint(bytes);
    if (const auto* matched = std::get_if<HintMatched>(&answer); matched && matched->length > kMaxExchangePdu)
        return HintFailed{};
    return answer;
}

asio::awaitable<Result<std::vector<std::uint8_t>>> FramedTransport::read_pdu(const PduHint& hint) {
    std::array<std::uint8_t, 8192> chunk{};
    for (;;) {
        if (!buffer_.empty()) {
            const HintAnswer answer = hint(buffer_);
            if (std::holds_alternative<HintFailed>(answer))
                co_return make_error(Errc::invalid_argument, "detection failed");
            if (const auto* matched = std::get_if<HintMatched>(&answer);
                matched && buffer_.size() >= matched->length) {
                std::vector<std::uint8_t> pdu(buffer_.begin(),
                                              buffer_.begin() + static_cast<std::ptrdiff_t>(matched->length));
                buffer_.erase(buffer_.begin(),
                              buffer_.begin() + static_cast<std::ptrdiff_t>(matched->length));
                co_return pdu;
            }
        }
        auto read = co_await stream_->read_some(chunk);
        if (!read) co_return read.error();
        if (*read == 0) co_return make_error(Errc::io, "not enough bytes");
        buffer_.insert(buffer_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*read));
    }
}

asio::awaitable<Status> FramedTransport::write_all(std::span<const std::uint8_t> bytes) {
    co_return co_await stream_->write(bytes);
}

}  // namespace quorv::rdp::gateway
