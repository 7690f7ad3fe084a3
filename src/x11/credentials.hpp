// The cookies of a connection's X11 forwarding: the real one the local display accepts (read or
// generated with xauth) and the random fake one of the same length that the server is given.
// The relay of each X11 channel checks the fake cookie and puts the real one in its place.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "x11/local_server.hpp"

namespace quorv::x11 {

struct X11Request {
    std::string display;                          // DISPLAY; empty: look for this computer's X server
    std::string xauth_location;                   // XAuthLocation; empty: none
    std::optional<std::chrono::seconds> timeout;  // ForwardX11Timeout of untrusted forwarding
    bool trusted = false;                         // ForwardX11Trusted
};

struct X11Record {
    std::string display;  // what the relay connects to
    std::string auth_protocol;
    std::vector<std::uint8_t> real_cookie;
    std::vector<std::uint8_t> fake_cookie;  // random, as long as real_cookie
    std::optional<std::chrono::steady_clock::time_point> refuse_after;
    std::uint32_t screen = 0;
};

inline constexpr std::string_view kMitMagicCookie = "MIT-MAGIC-COOKIE-1";

// Where the step looks and works: tests give it their own X server's display and a folder of
// their own for xauth's temporary files.
struct CredentialPlaces {
    DisplayProbe probe;
    std::filesystem::path temp_folder = std::filesystem::temp_directory_path();
    std::chrono::steady_clock::duration xauth_limit = std::chrono::seconds(10);
};

// Fails with the reason as a lower-case sentence; nothing secret is ever in it or in the log.
boost::asio::awaitable<Result<X11Record>> x11_credentials(X11Request request, CredentialPlaces places = {});

// The "timeout" argument of "xauth generate": the whole seconds plus 60, at most 4294967295.
std::uint64_t xauth_generate_timeout(std::chrono::seconds timeout);

}  // namespace quorv::x11
