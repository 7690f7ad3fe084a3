// libFuzzer target: the connection set-up request a remote X client sends through an X11 channel,
// gathered in the pieces the channel delivers it in (the first input byte picks the piece size).
// Whatever the bytes, the check asks for more only while the request is shorter than its longest
// form, never reads past what was gathered, and puts the real cookie in place only when the fake
// one was given whole under the forwarding's protocol name.
//
// Seeds (fuzz/seeds/x11_setup/), laid out as xlib writes the request (byte order, pad, major and
// minor version, name and data lengths, pad, then the name and the data, each padded to four):
//   little-endian   'l', version 11.0, "MIT-MAGIC-COOKIE-1" and the fake cookie below
//   big-endian      'B', the same request in network byte order
//   other-protocol  'l', "XDM-AUTHORIZATION-1" with 8 bytes of data
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "x11/setup_check.hpp"

using namespace quorv::x11;

namespace {

// The fake cookie the seeds carry: bytes 0x10 .. 0x1f.
X11Record forwarding_record() {
    X11Record record;
    record.auth_protocol = std::string(kMitMagicCookie);
    for (std::uint8_t i = 0; i < 16; ++i) {
        record.fake_cookie.push_back(static_cast<std::uint8_t>(0x10 + i));
        record.real_cookie.push_back(static_cast<std::uint8_t>(0xa0 + i));
    }
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const X11Record record = forwarding_record();
    const std::size_t piece = static_cast<std::size_t>(data[0] % 64) + 1;
    const std::span<const std::uint8_t> request(data + 1, size - 1);

    std::vector<std::uint8_t> gathered;
    for (std::size_t at = 0; at < request.size();) {
        const std::size_t n = std::min(piece, request.size() - at);
        gathered.insert(gathered.end(), request.begin() + static_cast<std::ptrdiff_t>(at),
                        request.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        const SetupOutcome outcome = check_x11_setup(gathered, record);
        if (std::holds_alternative<SetupIncomplete>(outcome)) {
            // The channel gives up on a request longer than the longest there can be.
            if (gathered.size() > kMaxSetupRequest) __builtin_trap();
            continue;
        }
        if (const auto* ready = std::get_if<SetupReady>(&outcome)) {
            if (ready->length > gathered.size() || ready->length < 12 + 20 + 16) __builtin_trap();
            // The real cookie now stands where the fake one was, and nowhere else changed length.
            const std::size_t data_at = ready->length - 16;
            for (std::size_t i = 0; i < 16; ++i)
                if (gathered[data_at + i] != record.real_cookie[i]) __builtin_trap();
        }
        break;
    }
    return 0;
}
