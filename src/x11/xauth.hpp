// The xauth program: reading a display's cookie ("list") and having the X server issue an untrusted
// one ("generate"), in a private temporary folder that is removed when the step ends.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::x11 {

struct XauthEntry {
    std::string protocol;
    std::vector<std::uint8_t> cookie;
    bool operator==(const XauthEntry&) const = default;
};

// The first line of xauth's listing: "<display> <protocol> <hex data>"; nothing when it has fewer
// than three fields or the data is not an even number (at least two) of hexadecimal digits.
std::optional<XauthEntry> parse_xauth_list(std::string_view output);

inline constexpr std::chrono::seconds kXauthLimit{10};

// Runs xauth once: its standard output (invalid UTF-8 replaced) when it ended with exit code 0
// within `limit`; nothing when it could not start, failed, or was killed at the limit. With
// `xauthority` the child's XAUTHORITY is that path.
boost::asio::awaitable<std::optional<std::string>> run_xauth(
    std::string program, std::vector<std::string> args, std::optional<std::string> xauthority = std::nullopt,
    std::chrono::steady_clock::duration limit = kXauthLimit);

// A new folder "quorv-xauth-<16 hex digits>" in `parent`, readable by the user alone (0700);
// up to 8 names are tried. Removed with everything in it when dropped.
class XauthDir {
  public:
    static Result<XauthDir> create(const std::filesystem::path& parent);
    XauthDir(XauthDir&& other) noexcept;
    XauthDir& operator=(XauthDir&&) = delete;
    XauthDir(const XauthDir&) = delete;
    ~XauthDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    explicit XauthDir(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace quorv::x11
