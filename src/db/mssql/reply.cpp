#include "db/mssql/reply.hpp"

namespace quorv::db::mssql {

void ReplyStream::begin() {
    buf_.clear();
    pos_ = 0;
    last_packet_ = false;
}

boost::asio::awaitable<Result<std::optional<Token>>> ReplyStream::next(bool convert) {
    while (true) {
        if (pos_ == buf_.size() && last_packet_) co_return std::optional<Token>{};
        if (pos_ < buf_.size()) {
            ByteReader r(buf_, pos_);
            auto token = reader_.next(r, convert);
            if (!token) co_return token.error();
            if (token->has_value()) {
                pos_ = r.pos();
                co_return std::move(*token);
            }
            if (last_packet_)
                co_return make_error(Errc::io, "The server's reply ended in the middle of a token");
        }
        if (pos_ > 0) {  // keep only the unread part
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
            pos_ = 0;
        }
        // A token that did not fit is parsed again after the next packet; once it has grown past
        // 64 KiB (a long value), only when the unread bytes have doubled, so that a value spanning
        // thousands of packets is parsed a few times rather than once per packet.
        constexpr std::size_t kLong = 64 * 1024;
        const std::size_t wanted = buf_.size() < kLong ? buf_.size() + 1 : buf_.size() * 2;
        while (!last_packet_ && buf_.size() < wanted) {
            auto packet = co_await transport_.receive();
            if (!packet) co_return packet.error();
            if (packet->header.type != packet::reply)
                co_return make_error(Errc::io, "The server sent a packet this client cannot read");
            buf_.insert(buf_.end(), packet->payload.begin(), packet->payload.end());
            last_packet_ = packet->last();
        }
    }
}

}  // namespace quorv::db::mssql
