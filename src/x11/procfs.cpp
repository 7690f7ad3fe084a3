#include "x11/procfs.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

namespace quorv::x11 {

namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

template <class T>
std::optional<T> parse_hex(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::uint64_t> listening_tcp_inodes(std::string_view table, std::uint16_t port) {
    // "  sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when retrnsmt   uid  timeout inode"
    // the address is the IPv4 address in host byte order, then ':' and the port, both in hex.
    std::vector<std::uint64_t> inodes;
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
              inode))
            continue;
        if (state != "0A") continue;  // LISTEN
        const auto colon = local.find(':');
        if (colon == std::string::npos) continue;
        const auto address = parse_hex<std::uint32_t>(std::string_view(local).substr(0, colon));
        const auto bound_port = parse_hex<std::uint16_t>(std::string_view(local).substr(colon + 1));
        if (!address || !bound_port || *bound_port != port) continue;
        // 127.0.0.1 reads back as 0100007F on this byte order.
        const std::array<std::uint8_t, 4> bytes{
            static_cast<std::uint8_t>(*address), static_cast<std::uint8_t>(*address >> 8),
            static_cast<std::uint8_t>(*address >> 16), static_cast<std::uint8_t>(*address >> 24)};
        const bool any = *address == 0;
        const bool loopback = bytes == std::array<std::uint8_t, 4>{127, 0, 0, 1};
        if (!any && !loopback) continue;
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(inode.data(), inode.data() + inode.size(), n);
        if (ec == std::errc{} && n != 0) inodes.push_back(n);
    }
    return inodes;
}

Result<std::vector<pid_t>> listening_pids(std::uint16_t port, const std::filesystem::path& proc_root) {
    const auto table = read_file(proc_root / "net" / "tcp");
    if (!table) return make_error(Errc::io, "the TCP table cannot be read");
    const auto inodes = listening_tcp_inodes(*table, port);
    std::set<std::string> wanted;
    for (auto n : inodes) wanted.insert(fmt::format("socket:[{}]", n));
    std::set<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(proc_root, ec)) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (parsed != std::errc{} || end != name.data() + name.size()) continue;
        std::error_code fd_ec;
        for (const auto& fd : std::filesystem::directory_iterator(entry.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            const auto target = std::filesystem::read_symlink(fd.path(), link_ec);
            if (!link_ec && wanted.contains(target.string())) pids.insert(pid);
        }
    }
    if (ec) return make_error(Errc::io, ec.message());
    return std::vector<pid_t>(pids.begin(), pids.end());
}

Result<std::string> process_program(pid_t pid, const std::filesystem::path& proc_root) {
    const auto dir = proc_root / std::to_string(pid);
    std::error_code ec;
    auto exe = std::filesystem::read_symlink(dir / "exe", ec);
    if (!ec) return exe.string();
    if (auto comm = read_file(dir / "comm")) {
        while (!comm->empty() && comm->back() == '\n') comm->pop_back();
        if (!comm->empty()) return *comm;
    }
    return make_error(Errc::not_found, ec.message());
}

bool is_known_x_server(std::string_view program) {
    const auto slash = program.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? program : program.substr(slash + 1);
    std::string lower(base);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    constexpr std::array<std::string_view, 5> known{"xorg", "xwayland", "xvfb", "xephyr", "xvnc"};
    return std::find(known.begin(), known.end(), lower) != known.end();
}

}  // namespace quorv::x11
