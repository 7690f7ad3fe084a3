// What the shell tells the rest of the back end about its pages: a page connection opened, it
// acknowledged output it has written ({"t":"ack","event":"<name>","bytes":N}) or messages of one
// of its stream channels it has handled ({"t":"ack","channel":N,"bytes":B}), it went away.
// Every page connection gets a number of its own (never reused while the process runs) that
// also travels with its calls (FrontendCall::page). The stream layer's flow control listens
// here; the shell knows nothing of it. Each hook may be empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace quorv::shell {

struct PageHooks {
    std::function<void(std::uint64_t page)> opened{};
    std::function<void(std::uint64_t page, std::string_view event, std::uint64_t bytes)> acked{};
    std::function<void(std::uint64_t page, std::uint32_t channel, std::uint64_t bytes)> channel_acked{};
    std::function<void(std::uint64_t page)> gone{};
};

}  // namespace quorv::shell
