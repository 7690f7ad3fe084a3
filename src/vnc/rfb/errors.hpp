// The RFB client's failures: a code per kind of failure and the client's own texts for them, plus the
// sentence a user sees for a failed connection attempt.
#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace quorv::vnc::rfb {

inline constexpr std::string_view kErrorDomain = "vnc.rfb";

enum class RfbErrc : std::uint8_t {
    wrong_password,        // the server refused the VNC password
    unsupported_security,  // only security types that are known but not implemented here
    unknown_security,      // a security type number nobody knows
    handshake,             // the handshake ended in another state than connected
    pixel_format,          // the server's pixel format cannot be used
    server_message,        // a server message that is not understood
    image_data,            // pixel data that cannot be decoded
    not_running,           // the client is closed
    io,                    // the operating system's input or output failure
    other,                 // anything else, with a message
    too_large,             // a size above the client's caps
};

// The client's texts.
inline constexpr std::string_view kTextWrongPassword = "Wrong VNC password";
inline constexpr std::string_view kTextNotImplemented = "has not been implemented";
inline constexpr std::string_view kTextUnknownSecurity = "Unknow VNC security type: ";
inline constexpr std::string_view kTextHandshake = "Connect error with unknown reason";
inline constexpr std::string_view kTextPixelFormat = "Unknown pixel format";
inline constexpr std::string_view kTextServerMessage = "Unkonw server message";
inline constexpr std::string_view kTextImageData = "Image data cannot be decoded correctly";
inline constexpr std::string_view kTextNotRunning = "The VNC client isn't started. Or it is already closed";
inline constexpr std::string_view kTextWithMessage = "VNC Error with message: ";
// The sentence for a server that offers only logins this client does not implement.
inline constexpr std::string_view kTextUnsupportedLogin =
    "This server only offers a login Quorv does not support yet (only the VNC password is supported)";

Error rfb_error(RfbErrc code, std::string text);
// "VNC Error with message: " + message.
Error rfb_message_error(std::string_view message);
// An operating system failure with its own text.
Error rfb_io_error(std::string text);
bool is_rfb(const Error& error, RfbErrc code);

// The sentence a user sees for a failed handshake: the wrong password and unimplemented logins get
// their own sentences, anything else keeps the client's text.
std::string auth_error_text(const Error& error);

}  // namespace quorv::vnc::rfb
