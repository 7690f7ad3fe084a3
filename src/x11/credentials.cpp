#include "x11/credentials.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "crypto/random.hpp"
#include "x11/display.hpp"
#include "x11/xauth.hpp"

namespace quorv::x11 {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kUntrustedFailed =
    "untrusted X11 forwarding setup failed: xauth key data not generated";

bool exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

// "xauth -f F generate D MIT-MAGIC-COOKIE-1 untrusted [timeout T]", then "xauth -f F list [D]"
// (with `list_display` empty: no display argument).
asio::awaitable<Result<std::optional<XauthEntry>>> generate_untrusted(X11Request request, std::string program,
                                                                      std::string display,
                                                                      std::string list_display,
                                                                      std::optional<std::string> xauthority,
                                                                      CredentialPlaces places) {
    auto dir = XauthDir::create(places.temp_folder);
    if (!dir) co_return make_error(Errc::io, "X11: " + dir.error().message);
    const std::string file = (dir->path() / "xauthfile").string();
    std::vector<std::string> generate{"-f",       file, "generate", display, std::string(kMitMagicCookie),
                                      "untrusted"};
    if (request.timeout) {
        generate.emplace_back("timeout");
        generate.push_back(std::to_string(xauth_generate_timeout(*request.timeout)));
    }
    auto first = run_xauth(program, std::move(generate), xauthority, places.xauth_limit);
    if (!co_await std::move(first)) co_return std::optional<XauthEntry>{};
    std::vector<std::string> list{"-f", file, "list"};
    if (!list_display.empty()) list.push_back(std::move(list_display));
    auto second = run_xauth(program, std::move(list), xauthority, places.xauth_limit);
    std::optional<std::string> listed = co_await std::move(second);
    if (!listed) co_return std::optional<XauthEntry>{};
    co_return parse_xauth_list(*listed);
}

X11Record finish(const X11Request& request, std::string display, XauthEntry entry, std::uint32_t screen) {
    X11Record out;
    out.display = std::move(display);
    out.auth_protocol = std::move(entry.protocol);
    out.real_cookie = std::move(entry.cookie);
    out.fake_cookie = crypto::random_bytes(out.real_cookie.size());
    if (!request.trusted && request.timeout)
        out.refuse_after = std::chrono::steady_clock::now() + *request.timeout;
    out.screen = screen;
    return out;
}

asio::awaitable<Result<X11Record>> display_path(X11Request request, CredentialPlaces places) {
    if (!display_is_safe(request.display))
        co_return make_error(Errc::invalid_argument,
                             fmt::format("DISPLAY \"{}\" invalid; X11 forwarding is off", request.display));
    const std::string lookup = xauth_display(request.display);
    std::optional<XauthEntry> entry;
    if (exists(request.xauth_location)) {
        if (request.trusted) {
            auto list = run_xauth(request.xauth_location, {"list", lookup}, std::nullopt, places.xauth_limit);
            if (std::optional<std::string> listed = co_await std::move(list))
                entry = parse_xauth_list(*listed);
        } else {
            auto made =
                generate_untrusted(request, request.xauth_location, lookup, lookup, std::nullopt, places);
            auto got = co_await std::move(made);
            if (!got) co_return got.error();
            entry = std::move(*got);
        }
    }
    if (!entry) {
        if (!request.trusted) co_return make_error(Errc::refused, std::string(kUntrustedFailed));
        entry = XauthEntry{std::string(kMitMagicCookie), crypto::random_bytes(16)};
    }
    const std::uint32_t screen = display_screen(request.display);
    std::string display = request.display;
    co_return finish(request, std::move(display), std::move(*entry), screen);
}

}  // namespace

std::uint64_t xauth_generate_timeout(std::chrono::seconds timeout) {
    const auto seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 0));
    const std::uint64_t sum = seconds > UINT64_MAX - 60 ? UINT64_MAX : seconds + 60;
    return std::min<std::uint64_t>(sum, 0xFFFF'FFFFull);
}

asio::awaitable<Result<X11Record>> x11_credentials(X11Request request, CredentialPlaces places) {
    if (!request.display.empty()) {
        auto direct = display_path(std::move(request), std::move(places));
        co_return co_await std::move(direct);
    }
    auto found = get_local_x_server(places.probe);
    Result<XServerInfo> server = co_await std::move(found);
    if (!server) co_return server.error();
    X11Request derived = request;
    derived.display = server->display;
    if (!exists(request.xauth_location) && server->xauth_path)
        derived.xauth_location = server->xauth_path->string();
    if (!server->cookie || !server->auth_file) {
        auto direct = display_path(std::move(derived), std::move(places));
        co_return co_await std::move(direct);
    }
    // A server with a cookie of its own and its authority file.
    std::optional<XauthEntry> entry;
    if (request.trusted) {
        entry = XauthEntry{std::string(kMitMagicCookie), *server->cookie};
    } else {
        auto made = generate_untrusted(derived, derived.xauth_location, derived.display, {},
                                       server->auth_file->string(), places);
        auto got = co_await std::move(made);
        if (!got) co_return got.error();
        if (!*got) co_return make_error(Errc::refused, std::string(kUntrustedFailed));
        entry = XauthEntry{std::string(kMitMagicCookie), std::move((*got)->cookie)};
    }
    std::string display = derived.display;
    co_return finish(derived, std::move(display), std::move(*entry), 0);
}

}  // namespace quorv::x11
