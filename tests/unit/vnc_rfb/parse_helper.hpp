// Runs the server message parser over a byte stream revealed `chunk` bytes at a time, as a
// connection delivers it, and collects the events.
#pragma once

#include "vnc/rfb/parser.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace quorv::vnc::rfb::testing {

struct Parsed {
    std::vector<ServerEvent> events;
    std::vector<std::uint16_t> resize_statuses;
    std::size_t left = 0;  // bytes not consumed at the end
};

inline Parsed parse_all(ServerMessageParser& parser, const Bytes& stream, std::size_t chunk = SIZE_MAX) {
    Parsed out;
    std::size_t begin = 0;
    std::size_t shown = std::min(chunk, stream.size());
    for (int guard = 0; guard < 10'000'000; ++guard) {
        ServerMessageParser::Step step = parser.step(ByteView(stream.data() + begin, shown - begin));
        begin += step.consumed;
        EXPECT_LE(begin, shown);
        if (step.resize_status) out.resize_statuses.push_back(*step.resize_status);
        if (step.event) {
            const bool error = std::holds_alternative<ErrorEvent>(*step.event);
            out.events.push_back(std::move(*step.event));
            if (error) break;
            continue;
        }
        if (step.consumed > 0 && step.need <= shown - begin) continue;
        if (step.need <= shown - begin) {
            ADD_FAILURE() << "the parser neither moved nor asked for more bytes";
            break;
        }
        if (shown == stream.size()) break;
        shown = chunk >= stream.size() - shown ? stream.size() : shown + chunk;
    }
    out.left = stream.size() - begin;
    return out;
}

}  // namespace quorv::vnc::rfb::testing
