#include "x11/xauth.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "crypto/random.hpp"
#include "text/utf8.hpp"
#include "x11/child_process.hpp"

namespace quorv::x11 {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace

std::optional<XauthEntry> parse_xauth_list(std::string_view output) {
    std::string_view line = output.substr(0, output.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto parts = fields(line);
    if (parts.size() < 3) return std::nullopt;
    const std::string_view hex = parts[2];
    if (hex.size() < 2 || hex.size() % 2 != 0) return std::nullopt;
    XauthEntry entry{std::string(parts[1]), {}};
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_value(hex[i]);
        const int lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        entry.cookie.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return entry;
}

boost::asio::awaitable<std::optional<std::string>> run_xauth(std::string program,
                                                             std::vector<std::string> args,
                                                             std::optional<std::string> xauthority,
                                                             std::chrono::steady_clock::duration limit) {
    std::vector<std::pair<std::string, std::string>> environment;
    if (xauthority) environment.emplace_back("XAUTHORITY", std::move(*xauthority));
    auto run = run_child(std::move(program), std::move(args), std::move(environment), limit);
    Result<ChildRun> done = co_await std::move(run);
    if (!done || done->exit_code != 0) co_return std::nullopt;
    co_return text::decode_utf8_lossy(done->output);
}

Result<XauthDir> XauthDir::create(const std::filesystem::path& parent) {
    int last = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::uint64_t n = 0;
        crypto::fill_random(std::span(reinterpret_cast<std::uint8_t*>(&n), sizeof n));
        std::filesystem::path path = parent / fmt::format("quorv-xauth-{:016x}", n);
        if (::mkdir(path.c_str(), 0700) == 0) return XauthDir(std::move(path));
        last = errno;
    }
    return make_error(Errc::io, std::strerror(last));
}

XauthDir::XauthDir(XauthDir&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

XauthDir::~XauthDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace quorv::x11
