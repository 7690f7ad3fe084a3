// Records of the remote-desktop sessions: their connection state and touch channel events and the
// RDP connect parameters.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "records/traits.hpp"

namespace quorv::records {

namespace connection_state {
struct Connected {
    bool operator==(const Connected&) const = default;
};
BOOST_DESCRIBE_STRUCT(Connected, (), ())
struct LoggedIn {
    bool operator==(const LoggedIn&) const = default;
};
BOOST_DESCRIBE_STRUCT(LoggedIn, (), ())
struct Closed {
    std::string reason;
    bool operator==(const Closed&) const = default;
};
BOOST_DESCRIBE_STRUCT(Closed, (), (reason))
struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
};
BOOST_DESCRIBE_STRUCT(Failed, (), (message))
}  // namespace connection_state

// Payload of "rdp-status-<id>" and "vnc-status-<id>".
struct ConnectionState : variant_of<connection_state::Connected, connection_state::LoggedIn,
                                    connection_state::Closed, connection_state::Failed> {
    using variant_of::variant_of;
};

template <>
struct record_traits<ConnectionState> {
    static constexpr std::string_view name = "ConnectionState";
    static constexpr std::string_view tag = "state";
    static constexpr std::string_view names[] = {"connected", "loggedIn", "closed", "error"};
    static constexpr std::string_view variant_names[] = {"Connected", "LoggedIn", "Closed", "Error"};
};

// Payload of "rdp-touch-<id>": whether the server's touch input channel takes contacts now.
// "ready": contacts go to the server as touch; "suspended": the server asked for none for now;
// "closed": the server has not opened the channel (or closed it), touch goes as the pointer.
enum class RdpTouchState { ready, suspended, closed };
BOOST_DESCRIBE_ENUM(RdpTouchState, ready, suspended, closed)

struct RdpTouchChannel {
    RdpTouchState state = RdpTouchState::closed;
    bool operator==(const RdpTouchChannel&) const = default;
};
BOOST_DESCRIBE_STRUCT(RdpTouchChannel, (), (state))

template <>
struct record_traits<RdpTouchChannel> {
    static constexpr std::string_view name = "RdpTouchChannel";
};

// Payload of "rdp-sound-<id>": the session's sound is not played on this computer, and why (said
// once per session).
struct RdpSoundNotice {
    std::string message;
    bool operator==(const RdpSoundNotice&) const = default;
};
BOOST_DESCRIBE_STRUCT(RdpSoundNotice, (), (message))

template <>
struct record_traits<RdpSoundNotice> {
    static constexpr std::string_view name = "RdpSoundNotice";
};

// A program the server starts on its own instead of the whole desktop (RemoteApp): its path or
// alias, its argument text and its working folder, as the server reads them.
struct RdpRemoteApp {
    std::string program;
    std::string arguments;
    std::string workingDir;
};
BOOST_DESCRIBE_STRUCT(RdpRemoteApp, (), (program, arguments, workingDir))

template <>
struct record_traits<RdpRemoteApp> {
    static constexpr std::string_view name = "RdpRemoteApp";
    static constexpr std::string_view defaults[] = {"arguments", "workingDir"};
};

// The `params` argument of rdp_connect. `passwordRef` is the password-manager reference; only its
// presence matters here, so it is kept as the JSON value that was sent.
struct RdpConnectParams {
    std::string id;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    std::string password;
    std::optional<boost::json::value> passwordRef;
    std::string domain;
    std::optional<std::string> sharePath;
    bool graphicsPipeline = false;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::optional<RdpRemoteApp> remoteApp;
};
BOOST_DESCRIBE_STRUCT(RdpConnectParams, (),
                      (id, host, port, username, password, passwordRef, domain, sharePath, graphicsPipeline,
                       width, height, remoteApp))

template <>
struct record_traits<RdpConnectParams> {
    static constexpr std::string_view name = "RdpConnectParams";
    static constexpr alias aliases[] = {{"passwordRef", "password_ref"}};
    static constexpr std::string_view defaults[] = {"password", "domain", "graphicsPipeline", "remoteApp"};
};

}  // namespace quorv::records
