/*
 * Builds the client's errors so that each carries two codes, a general category and the exact
 * RfbErrc under kErrorDomain, and picks the user's sentence for a failed login from that code or,
 * failing that, from the text.
 */
#include "vnc/rfb/errors.hpp"

#include <utility>

namespace quorv::vnc::rfb {

namespace {
Errc general_of(RfbErrc code) {
    switch (code) {
        case RfbErrc::wrong_password:
            return Errc::refused;
        case RfbErrc::unsupported_security:
        case RfbErrc::unknown_security:
            return Errc::unavailable;
        case RfbErrc::io:
            return Errc::io;
        case RfbErrc::not_running:
            return Errc::cancelled;
        // The handshake, pixel_format, server_message, image_data, other and too_large codes land
        // here, as does a new code without a case of its own.
        default:
            return Errc::network;
    }
}
}  // namespace

Error rfb_error(RfbErrc code, std::string text) {
    return make_error(ErrorKind{general_of(code), kErrorDomain, static_cast<int>(code)}, std::move(text));
}

Error rfb_message_error(std::string_view message) {
    return rfb_error(RfbErrc::other, std::string(kTextWithMessage) + std::string(message));
}

Error rfb_io_error(std::string text) {
    return rfb_error(RfbErrc::io, std::move(text));
}

bool is_rfb(const Error& error, RfbErrc code) {
    return error.is(kErrorDomain, code);
}

std::string auth_error_text(const Error& error) {
    if (is_rfb(error, RfbErrc::wrong_password)) return std::string(kTextWrongPassword);
    // The text is searched as well because an error with another code, such as one from
    // rfb_message_error, can carry this phrase behind its prefix.
    if (error.message.find(kTextNotImplemented) != std::string::npos ||
        is_rfb(error, RfbErrc::unsupported_security))
        return std::string(kTextUnsupportedLogin);
    return error.message;
}

}  // namespace quorv::vnc::rfb
