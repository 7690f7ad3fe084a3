/*
 * Plays the server end of the touch and pen channel: poll() opens the channel, sends the ready
 * message, then the queued messages, and decodes what the client sent into contacts, frame sizes
 * and dismissed ids. The channel handle and the sent-ready flag are used by poll() and closed()
 * without the lock. The mutex guards the records and the outgoing queue, which tests reach from
 * their own thread. Each decoded message wakes the waiting calls, which check their condition
 * again under that mutex.
 */
#include "peers/rdp_script_touch.hpp"

#include "peers/rdp_script_channel.hpp"

#include <freerdp/channels/wtsvc.h>
#include <winpr/wtsapi.h>

#include <optional>

namespace quorv::testpeers {

namespace {

// The event id is the first two bytes of a message, low byte first. Ready, suspend and resume are
// sent from here; the client's ready answer, touch, dismiss and pen are received.
constexpr std::uint16_t kScReady = 0x0001;
constexpr std::uint16_t kCsReady = 0x0002;
constexpr std::uint16_t kTouch = 0x0003;
constexpr std::uint16_t kSuspend = 0x0004;
constexpr std::uint16_t kResume = 0x0005;
constexpr std::uint16_t kDismiss = 0x0006;
constexpr std::uint16_t kPen = 0x0008;

// The channel's variable-length integers.
class Reader {
  public:
    // Holds a reference, so the buffer must outlive the reader. Reading past the end yields 0 and
    // clears ok() for good, which lets callers read several fields and check once.
    explicit Reader(const std::vector<std::uint8_t>& b, std::size_t at) : b_(b), at_(at) {}
    bool ok() const { return ok_; }
    std::uint8_t u8() {
        if (at_ >= b_.size()) {
            ok_ = false;
            return 0;
        }
        return b_[at_++];
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
        return v;
    }
    // The top bit says whether a second byte follows, high part first: 0x81 0x2C gives (1 << 8) |
    // 0x2C = 300, while 0x2C alone gives 44.
    std::uint32_t two_unsigned() {
        const std::uint8_t b0 = u8();
        return (b0 & 0x80) ? ((b0 & 0x7FU) << 8) | u8() : b0;
    }
    // Bit 0x80 announces a second byte and bit 0x40 the sign, leaving six value bits: 0xC1 0x00
    // gives -256.
    std::int32_t two_signed() {
        const std::uint8_t b0 = u8();
        std::int32_t v = b0 & 0x3F;
        if (b0 & 0x80) v = (v << 8) | u8();
        return (b0 & 0x40) ? -v : v;
    }
    // The top two bits count the bytes that follow, 0 to 3: 0x41 0x02 has one more and gives 0x102
    // = 258.
    std::uint32_t four_unsigned() {
        const std::uint8_t b0 = u8();
        std::uint32_t v = b0 & 0x3FU;
        for (int i = 0; i < (b0 >> 6); ++i) v = (v << 8) | u8();
        return v;
    }
    // As in four_unsigned(), but bit 0x20 is the sign, so the first byte holds five value bits:
    // 0x61 0x00 gives -256.
    std::int32_t four_signed() {
        const std::uint8_t b0 = u8();
        std::int32_t v = b0 & 0x1F;
        for (int i = 0; i < (b0 >> 6); ++i) v = (v << 8) | u8();
        return (b0 & 0x20) ? -v : v;
    }
    // Three count bits here, so up to seven bytes follow: 0x22 0x10 gives 0x210 = 528.
    std::uint64_t eight_unsigned() {
        const std::uint8_t b0 = u8();
        std::uint64_t v = b0 & 0x1FU;
        for (int i = 0; i < (b0 >> 5); ++i) v = (v << 8) | u8();
        return v;
    }

  private:
    const std::vector<std::uint8_t>& b_;
    std::size_t at_;
    bool ok_ = true;
};

// Gives 0 for a buffer that is too short; no event id is 0, so handle() ignores such a message.
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t o) {
    return o + 2 <= b.size() ? static_cast<std::uint16_t>(b[o] | (b[o + 1] << 8)) : 0;
}

}  // namespace

TouchScript::TouchScript(std::uint32_t version, std::uint32_t features)
    : version_(version), features_(features) {}

TouchScript::~TouchScript() {
    closed();
}

void TouchScript::poll(void* vcm) {
    // A failed open is no error: the next poll tries again.
    if (!channel_) {
        channel_ = open_dynamic_channel(vcm, "Microsoft::Windows::RDS::Input");
        if (!channel_) return;
    }
    if (!sent_ready_ && channel_ready(channel_)) {
        auto ready = ready_message();
        // The flag takes the result of the write, so a failed ready message is sent again on a
        // later poll.
        sent_ready_ = write_channel_message(channel_, ready);
        WTSVirtualChannelManagerCheckFileDescriptor(vcm);
    }
    std::vector<std::vector<std::uint8_t>> outgoing;
    {
        std::lock_guard lock(mutex_);
        // Messages queued before the ready message went out stay queued. Swapping them out keeps
        // the mutex free during the channel writes.
        if (sent_ready_) outgoing.swap(outgoing_);
    }
    for (auto& message : outgoing) {
        write_channel_message(channel_, message);
        WTSVirtualChannelManagerCheckFileDescriptor(vcm);
    }
    while (auto pdu = read_channel_message(channel_)) handle(*pdu);
}

std::vector<std::uint8_t> TouchScript::ready_message() const {
    const bool with_features = version_ >= 0x00030000;
    // The third byte is the length of the whole message: 6 header bytes and 4 of version make 10,
    // and 4 of features make 14. Version 0x00020000 goes out as 00 00 02 00, without features.
    std::vector<std::uint8_t> ready = {
        kScReady & 0xFF, kScReady >> 8, static_cast<std::uint8_t>(with_features ? 14 : 10), 0, 0, 0};
    for (int i = 0; i < 4; ++i) ready.push_back(static_cast<std::uint8_t>(version_ >> (8 * i)));
    if (with_features)
        for (int i = 0; i < 4; ++i) ready.push_back(static_cast<std::uint8_t>(features_ >> (8 * i)));
    return ready;
}

void TouchScript::handle(const std::vector<std::uint8_t>& pdu) {
    const std::uint16_t event = u16_at(pdu, 0);
    // Held for the whole message, so another thread sees all of its contacts and frame sizes or
    // none of them.
    std::lock_guard lock(mutex_);
    if (event == kCsReady) {
        Reader r(pdu, 6);
        ClientReady ready;
        ready.flags = r.u32();
        ready.version = r.u32();
        ready.max_contacts = static_cast<std::uint16_t>(r.u8() | (r.u8() << 8));
        if (r.ok()) {
            client_ready_ = ready;
            ++ready_answers_;
        }
        changed_.notify_all();
        return;
    }
    if (event == kDismiss) {
        // Six header bytes and one contact id; a message of another size is not recorded.
        if (pdu.size() == 7) dismissed_.push_back(pdu[6]);
        changed_.notify_all();
        return;
    }
    if (event != kTouch && event != kPen) return;
    ++messages_;
    Reader r(pdu, 6);
    r.four_unsigned();  // encode time
    const std::uint32_t frames = r.two_unsigned();
    // Checking ok() in both loops stops a truncated message from running through the full count it
    // claims.
    for (std::uint32_t f = 0; f < frames && r.ok(); ++f) {
        const std::uint32_t count = r.two_unsigned();
        r.eight_unsigned();  // frame offset
        const std::size_t before = contacts_.size();
        for (std::uint32_t k = 0; k < count && r.ok(); ++k) {
            ReceivedContact c;
            c.frame = f;
            c.pen = event == kPen;
            c.contact_id = r.u8();
            c.fields_present = r.two_unsigned();
            c.x = r.four_signed();
            c.y = r.four_signed();
            c.flags = r.four_unsigned();
            // The same bit means different fields by event: 0x2 is orientation for touch but
            // pressure for a pen. The fields must be read in this order, as nothing in the data
            // marks where one starts.
            if (!c.pen) {
                if (c.fields_present & 0x1)
                    for (auto& edge : c.rect) edge = r.two_signed();
                if (c.fields_present & 0x2) c.orientation = r.four_unsigned();
                if (c.fields_present & 0x4) c.pressure = r.four_unsigned();
            } else {
                if (c.fields_present & 0x1) c.pen_flags = r.four_unsigned();
                if (c.fields_present & 0x2) c.pressure = r.four_unsigned();
                if (c.fields_present & 0x4) c.rotation = r.two_unsigned();
                if (c.fields_present & 0x8) c.tilt_x = r.two_signed();
                if (c.fields_present & 0x10) c.tilt_y = r.two_signed();
            }
            // A contact cut short is dropped, and the frame size below counts just the stored
            // ones, so the sizes always add up to the number of contacts.
            if (r.ok()) contacts_.push_back(c);
        }
        frame_sizes_.push_back(contacts_.size() - before);
    }
    changed_.notify_all();
}

// Resets the channel state so that a later poll opens the channel and announces ready again. What
// was recorded stays, and so do the counts. A second call, as from the destructor, does nothing.
void TouchScript::closed() {
    if (channel_) WTSVirtualChannelClose(channel_);
    channel_ = nullptr;
    sent_ready_ = false;
}

bool TouchScript::wait_client_ready(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return client_ready_.has_value(); });
}

std::optional<ClientReady> TouchScript::client_ready() const {
    std::lock_guard lock(mutex_);
    return client_ready_;
}

void TouchScript::suspend_touch(bool suspend) {
    const std::uint16_t event = suspend ? kSuspend : kResume;
    // One lock covers both pushes, so no other queued message gets between them.
    std::lock_guard lock(mutex_);
    outgoing_.push_back({static_cast<std::uint8_t>(event), 0, 6, 0, 0, 0});
    outgoing_.push_back(ready_message());
}

// `count` is a total since construction: the answer to the first ready message is 1, so after one
// suspend_touch() wait for 2.
bool TouchScript::wait_ready_answers(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ready_answers_ >= count; });
}

std::vector<std::uint8_t> TouchScript::dismissed() const {
    std::lock_guard lock(mutex_);
    return dismissed_;
}

bool TouchScript::wait_dismissed(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return dismissed_.size() >= count; });
}

std::size_t TouchScript::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

// `done` runs with the mutex held, so it must not call this object's locking methods, such as
// contacts(); it should look at its argument alone.
bool TouchScript::wait_for(const std::function<bool(const std::vector<ReceivedContact>&)>& done,
                           std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(contacts_); });
}

std::vector<ReceivedContact> TouchScript::contacts() const {
    std::lock_guard lock(mutex_);
    return contacts_;
}

// Splits contacts() into frames: sizes 2 and 1 mean contacts 0 and 1, then contact 2. Both lists
// only grow, so reading the sizes before the contacts gives enough contacts for every size.
std::vector<std::size_t> TouchScript::frame_sizes() const {
    std::lock_guard lock(mutex_);
    return frame_sizes_;
}

}  // namespace quorv::testpeers
