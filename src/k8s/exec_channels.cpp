/*
 * Turns the bytes of a WebSocket into events, at most one for each call of next(). push() appends
 * to buffer_, start_ marks the first unread byte, and next() takes whole frames from there until
 * one yields an event or the bytes run out. One push may bring several frames, so the caller
 * repeats next() until it gets an empty optional. The state of the message in progress is kept
 * between calls, because a message may span several frames.
 */
#include "k8s/exec_channels.hpp"

namespace quorv::k8s {

namespace {

constexpr std::uint8_t kContinuation = 0x0;
constexpr std::uint8_t kText = 0x1;
constexpr std::uint8_t kBinary = 0x2;
constexpr std::uint8_t kClose = 0x8;
constexpr std::uint8_t kPing = 0x9;
constexpr std::uint8_t kPong = 0xA;

Error fault(const std::string& what) {
    return make_error(Errc::io, "The API server sent a WebSocket frame " + what);
}

}  // namespace

Result<std::optional<ExecEvent>> ExecChannels::next() {
    for (;;) {
        const std::string_view rest = std::string_view(buffer_).substr(start_);
        if (rest.size() < 2) break;
        const auto b0 = static_cast<std::uint8_t>(rest[0]);
        const auto b1 = static_cast<std::uint8_t>(rest[1]);
        const bool fin = (b0 & 0x80) != 0;
        const std::uint8_t opcode = b0 & 0x0F;
        if ((b0 & 0x70) != 0) return fault("with reserved bits set");
        if ((b1 & 0x80) != 0) return fault("that is masked");
        std::size_t header = 2;
        std::uint64_t length = b1 & 0x7F;
        // 126 and 127 are not lengths but say that 2 or 8 bytes follow, high byte first: 126,
        // 0x01, 0x00 means 256 bytes.
        if (length == 126) {
            if (rest.size() < 4) break;
            length =
                (std::uint64_t{static_cast<std::uint8_t>(rest[2])} << 8) | static_cast<std::uint8_t>(rest[3]);
            header = 4;
        } else if (length == 127) {
            if (rest.size() < 10) break;
            length = 0;
            for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<std::uint8_t>(rest[i]);
            header = 10;
        }
        // Checked before waiting for the payload, so an oversized frame is refused from its header
        // alone, and header + length below cannot overflow.
        if (length > kMaxExecMessage) return fault("larger than 16 MiB");
        if (opcode >= 0x8 && (!fin || length > 125)) return fault("that is a split or long control frame");
        if (rest.size() < header + length) break;
        const std::string_view payload = rest.substr(header, length);
        start_ += header + length;
        if (start_ > 65536 && start_ * 2 > buffer_.size()) {
            buffer_.erase(0, start_);
            start_ = 0;
        }

        switch (opcode) {
            case kPing:
                return std::optional<ExecEvent>(ExecEvent{ExecEvent::Kind::ping, 0, std::string(payload)});
            case kPong:
                // Control frames may come between the frames of a message, so these cases leave
                // in_message_, channel_ and status_ alone.
                continue;
            case kClose:
                return std::optional<ExecEvent>(ExecEvent{ExecEvent::Kind::close, 0, {}});
            case kText:
            case kBinary:
                if (in_message_) return fault("that starts a message inside another");
                in_message_ = true;
                channel_ = -1;
                status_.clear();
                break;
            case kContinuation:
                if (!in_message_) return fault("that continues no message");
                break;
            default:
                return fault("of an unknown kind");
        }

        std::string_view data = payload;
        // An empty first frame leaves channel_ at -1, and the next frame with data then supplies
        // the channel byte.
        if (channel_ < 0 && !data.empty()) {
            channel_ = static_cast<std::uint8_t>(data.front());
            data.remove_prefix(1);
        }
        const int channel = channel_;
        if (fin) in_message_ = false;
        // The status is gathered until the final frame since it is one JSON text, while output is
        // handed on frame by frame.
        if (channel == 3) {
            if (status_.size() + data.size() > kMaxExecMessage) return fault("larger than 16 MiB");
            status_.append(data);
            if (fin)
                return std::optional<ExecEvent>(ExecEvent{ExecEvent::Kind::status, 3, std::move(status_)});
            continue;
        }
        if ((channel == 1 || channel == 2) && !data.empty())
            return std::optional<ExecEvent>(ExecEvent{ExecEvent::Kind::output, channel, std::string(data)});
    }
    return std::optional<ExecEvent>();
}

// A two-byte pong (opcode 0xA) starts with 0x8A 0x82: the final-frame bit with the opcode, then
// the mask bit with the length.
std::string client_frame(std::uint8_t opcode, std::string_view payload, std::array<std::uint8_t, 4> mask) {
    std::string frame;
    frame.push_back(static_cast<char>(0x80 | (opcode & 0x0F)));
    // Control frames only: at most 125 bytes.
    const std::size_t length = std::min<std::size_t>(payload.size(), 125);
    frame.push_back(static_cast<char>(0x80 | length));
    for (const std::uint8_t m : mask) frame.push_back(static_cast<char>(m));
    for (std::size_t i = 0; i < length; ++i)
        frame.push_back(static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ mask[i % 4]));
    return frame;
}

}  // namespace quorv::k8s
