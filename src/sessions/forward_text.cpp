#include "sessions/forward_text.hpp"

#include <fmt/format.h>

namespace quorv::sessions {

namespace {

std::string endpoint_text(const ForwardEndpoint& endpoint) {
    struct Visitor {
        std::string operator()(std::uint16_t port) const { return std::to_string(port); }
        std::string operator()(const SocketPath& s) const { return s.path; }
        std::string operator()(const HostPort& hp) const { return fmt::format("{}:{}", hp.host, hp.port); }
    };
    return std::visit(Visitor{}, endpoint);
}

}  // namespace

std::string describe_forward(const LocalForward& forward) {
    if (!forward.destination) return endpoint_text(forward.listen) + " (SOCKS)";
    return endpoint_text(forward.listen) + " -> " + endpoint_text(*forward.destination);
}

std::vector<std::string> local_forward_lines(std::span<const LocalForward> forwards) {
    std::vector<std::string> lines;
    lines.reserve(forwards.size());
    for (const LocalForward& f : forwards) lines.push_back("local " + describe_forward(f));
    return lines;
}

}  // namespace quorv::sessions
