/*
 * Encodes server PDUs, decodes client PDUs and moves both over the static "rail" channel. The
 * server thread calls configure() before a client's connection is initialized, poll() on its
 * rounds and closed() when the client goes. Test threads only queue PDUs and look at the decoded
 * ones, with mutex_ guarding the queue, the record and the open flag. Waiters are woken through
 * changed_ when the channel opens and after each PDU is recorded.
 */
#include "peers/rdp_script_rail.hpp"

#include "peers/rdp_script_channel.hpp"

#include <freerdp/channels/wtsvc.h>
#include <freerdp/settings.h>
#include <winpr/wtsapi.h>

namespace quorv::testpeers {

namespace {

// Builds one PDU, low byte first, behind a 4-byte header of type and total length. handshake(9600)
// gives 05 00 08 00 80 25 00 00.
class Writer {
  public:
    explicit Writer(std::uint16_t type) {
        u16(type);
        u16(0);  // length, filled in by done()
    }
    Writer& u8(std::uint8_t v) {
        out_.push_back(v);
        return *this;
    }
    Writer& u16(std::uint16_t v) {
        for (int i = 0; i < 2; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Writer& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // ASCII as UTF-16LE.
    Writer& text(const std::string& s) {
        for (char c : s) u16(static_cast<unsigned char>(c));
        return *this;
    }
    // The length can only be set once the body is complete. It counts the header too and is split
    // over bytes 2 and 3.
    std::vector<std::uint8_t> done() {
        out_[2] = static_cast<std::uint8_t>(out_.size());
        out_[3] = static_cast<std::uint8_t>(out_.size() >> 8);
        return out_;
    }

  private:
    std::vector<std::uint8_t> out_;
};

// A field that runs past the end reads as 0, so decode() needs no length check for each field.
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t o) {
    return o + 2 <= b.size() ? static_cast<std::uint16_t>(b[o] | (b[o + 1] << 8)) : 0;
}
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t o) {
    return o + 4 <= b.size() ? static_cast<std::uint32_t>(u16_at(b, o) | (u16_at(b, o + 2) << 16)) : 0;
}
std::string ascii_at(const std::vector<std::uint8_t>& b, std::size_t o, std::size_t bytes) {
    std::string s;
    // Keeps the low byte of each UTF-16 unit and stops at the end of the PDU even when the stated
    // length goes further.
    for (std::size_t i = 0; i + 2 <= bytes && o + i + 2 <= b.size(); i += 2) s += static_cast<char>(b[o + i]);
    // FreeRDP's client counts a terminating NUL into the length.
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

RailClientPdu decode(const std::vector<std::uint8_t>& pdu) {
    RailClientPdu p;
    p.type = u16_at(pdu, 0);
    // The body starts after the 4-byte header; the min keeps the start inside a PDU shorter than
    // that.
    p.body.assign(pdu.begin() + std::min<std::ptrdiff_t>(4, static_cast<std::ptrdiff_t>(pdu.size())),
                  pdu.end());
    const auto& b = p.body;
    switch (p.type) {
        case rail_pdu::kHandshake:
            p.build_number = u32_at(b, 0);
            break;
        case rail_pdu::kClientStatus:
            p.flags = u32_at(b, 0);
            break;
        case rail_pdu::kSysParam:
            p.parameter = u32_at(b, 0);
            // The body's size tells the value's form: 12 bytes or more hold a rectangle of four
            // 16-bit numbers, exactly 5 hold a single byte, which goes into flags.
            if (b.size() >= 12)
                for (int i = 0; i < 4; ++i) p.rect.push_back(u16_at(b, 4 + 2 * i));
            if (b.size() == 5) p.flags = b[4];
            break;
        case rail_pdu::kExec: {
            p.flags = u16_at(b, 0);
            // The lengths are in bytes and the strings follow each other after 8 fixed bytes. With
            // exe = 14 and dir = 6, the folder starts at 22 and the arguments at 28.
            const std::size_t exe = u16_at(b, 2), dir = u16_at(b, 4), args = u16_at(b, 6);
            p.executable = ascii_at(b, 8, exe);
            p.working_dir = ascii_at(b, 8 + exe, dir);
            p.arguments = ascii_at(b, 8 + exe + dir, args);
            break;
        }
        case rail_pdu::kActivate:
            p.window_id = u32_at(b, 0);
            p.flags = b.size() > 4 ? b[4] : 0;
            break;
        case rail_pdu::kSysCommand:
            p.window_id = u32_at(b, 0);
            p.command = u16_at(b, 4);
            break;
        case rail_pdu::kGetAppIdRequest:
            p.window_id = u32_at(b, 0);
            break;
        default:
            break;
    }
    return p;
}

}  // namespace

namespace rail_pdu {

std::vector<std::uint8_t> handshake(std::uint32_t build) {
    return Writer(0x0005).u32(build).done();
}
std::vector<std::uint8_t> handshake_ex(std::uint32_t build, std::uint32_t flags) {
    return Writer(0x0013).u32(build).u32(flags).done();
}
// The name's length field counts bytes, two for each character: a 3-character name gives 6, and a
// PDU of 22 bytes in all.
std::vector<std::uint8_t> exec_result(std::uint16_t flags, std::uint16_t result, std::uint32_t raw,
                                      const std::string& executable) {
    return Writer(0x0080)
        .u16(flags)
        .u16(result)
        .u32(raw)
        .u16(0)
        .u16(static_cast<std::uint16_t>(executable.size() * 2))
        .text(executable)
        .done();
}
std::vector<std::uint8_t> zorder_sync(std::uint32_t window_id) {
    return Writer(0x0014).u32(window_id).done();
}
std::vector<std::uint8_t> cloak(std::uint32_t window_id, bool cloaked) {
    return Writer(0x0015).u32(window_id).u8(cloaked ? 1 : 0).done();
}
std::vector<std::uint8_t> min_max_info(std::uint32_t window_id) {
    Writer w(0x000A);
    w.u32(window_id);
    for (int i = 0; i < 8; ++i) w.u16(100);
    return w.done();
}
std::vector<std::uint8_t> app_id_response(std::uint32_t window_id, const std::string& id) {
    Writer w(0x000F);
    w.u32(window_id).text(id);
    // Zero units fill the id up to 260, so a shorter id still makes a PDU of 4 + 4 + 520 = 528
    // bytes.
    for (std::size_t i = id.size(); i < 260; ++i) w.u16(0);
    return w.done();
}

}  // namespace rail_pdu

void RailScript::configure(void* settings) {
    auto* s = static_cast<rdpSettings*>(settings);
    freerdp_settings_set_bool(s, FreeRDP_RemoteApplicationMode, TRUE);
    freerdp_settings_set_uint32(s, FreeRDP_RemoteApplicationSupportLevel, 0x1);
}

void RailScript::poll(void* vcm) {
    if (!channel_) {
        // A static channel counts as open as soon as the server has its handle; there is no client
        // answer to wait for as with a dynamic one.
        if (!WTSVirtualChannelManagerIsChannelJoined(vcm, "rail")) return;
        channel_ = WTSVirtualChannelOpen(vcm, WTS_CURRENT_SESSION, const_cast<LPSTR>("rail"));
        if (!channel_) return;
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    read();
    std::deque<std::vector<std::uint8_t>> sending;
    {
        std::lock_guard lock(mutex_);
        sending.swap(outgoing_);
    }
    for (auto& pdu : sending) write_channel_message(channel_, pdu);
    // Writes are queued in the channel manager; this check sends them now instead of on the next
    // round.
    if (!sending.empty()) WTSVirtualChannelManagerCheckFileDescriptor(vcm);
}

void RailScript::read() {
    while (auto pdu = read_channel_message(channel_)) {
        std::lock_guard lock(mutex_);
        // The lock is taken for each PDU, so a waiting test can look at the record between two of
        // them.
        received_.push_back(decode(*pdu));
        changed_.notify_all();
    }
}

// The queue and the record outlast the client: PDUs not yet sent go to the next one that joins the
// channel.
void RailScript::closed() {
    if (channel_) WTSVirtualChannelClose(channel_);
    channel_ = nullptr;
    std::lock_guard lock(mutex_);
    open_ = false;
}

void RailScript::send(std::vector<std::uint8_t> pdu) {
    std::lock_guard lock(mutex_);
    outgoing_.push_back(std::move(pdu));
}

std::vector<RailClientPdu> RailScript::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool RailScript::wait_for(const std::function<bool(const std::vector<RailClientPdu>&)>& done,
                          std::chrono::milliseconds limit) {
    // `done` runs with mutex_ held, so it must not call back into this script.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(received_); });
}

bool RailScript::wait_open(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return open_; });
}

}  // namespace quorv::testpeers
