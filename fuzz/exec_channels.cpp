// libFuzzer target: what an API server may send on a command's WebSocket, as bytes. The channel
// reader gives the same events (or the same fault) whether the bytes come at once or one by one;
// output events are of channel 1 or 2 and never empty.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "k8s/exec_channels.hpp"

using namespace quorv::k8s;

namespace {

struct Outcome {
    std::vector<ExecEvent> events;
    std::string fault;
};

bool same(const Outcome& a, const Outcome& b) {
    if (a.fault != b.fault || a.events.size() != b.events.size()) return false;
    for (std::size_t i = 0; i < a.events.size(); ++i)
        if (a.events[i].kind != b.events[i].kind || a.events[i].channel != b.events[i].channel ||
            a.events[i].data != b.events[i].data)
            return false;
    return true;
}

// Reads every event after each push, stopping at a fault.
Outcome read(std::string_view bytes, std::size_t step) {
    ExecChannels channels;
    Outcome out;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        channels.push(bytes.substr(at, step));
        for (;;) {
            auto event = channels.next();
            if (!event.ok()) {
                out.fault = event.message();
                return out;
            }
            if (!*event) break;
            out.events.push_back(std::move(**event));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Outcome whole = read(bytes, bytes.size() + 1);
    const Outcome split = read(bytes, 1);
    if (!same(whole, split)) __builtin_trap();
    for (const ExecEvent& e : whole.events)
        if (e.kind == ExecEvent::Kind::output && ((e.channel != 1 && e.channel != 2) || e.data.empty()))
            __builtin_trap();
    return 0;
}
