#include "rdp/freerdp_errors.hpp"

#include <freerdp/error.h>
#include <freerdp/freerdp.h>

namespace quorv::rdp {

std::string_view error_context(std::uint32_t code, std::string_view fallback) {
    switch (code) {
        case FREERDP_ERROR_TLS_CONNECT_FAILED:
            return "TLS upgrade";
        case FREERDP_ERROR_AUTHENTICATION_FAILED:
        case FREERDP_ERROR_CONNECT_LOGON_FAILURE:
        case FREERDP_ERROR_CONNECT_WRONG_PASSWORD:
        case FREERDP_ERROR_CONNECT_ACCESS_DENIED:
        case FREERDP_ERROR_CONNECT_ACCOUNT_DISABLED:
        case FREERDP_ERROR_CONNECT_ACCOUNT_EXPIRED:
        case FREERDP_ERROR_CONNECT_ACCOUNT_LOCKED_OUT:
        case FREERDP_ERROR_CONNECT_PASSWORD_EXPIRED:
        case FREERDP_ERROR_CONNECT_PASSWORD_MUST_CHANGE:
        case FREERDP_ERROR_CONNECT_LOGON_TYPE_NOT_GRANTED:
        case FREERDP_ERROR_CONNECT_NO_OR_MISSING_CREDENTIALS:
            return "CredSSP";
        case FREERDP_ERROR_DNS_ERROR:
        case FREERDP_ERROR_DNS_NAME_NOT_FOUND:
        case FREERDP_ERROR_CONNECT_FAILED:
            return "connect";
        case FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED:
            return "negotiation";
        default:
            return fallback;
    }
}

std::string_view state_context(int state, bool credssp_started, std::string_view known) {
    if (state == CONNECTION_STATE_NLA || (credssp_started && state == CONNECTION_STATE_INITIAL))
        return "CredSSP";
    return known;
}

std::string error_description(std::uint32_t code) {
    if (code == FREERDP_ERROR_SUCCESS) return "the connection ended";
    const char* text = freerdp_get_last_error_string(code);
    return text ? text : "unknown error";
}

std::string credssp_error_description(std::uint32_t code) {
    switch (code) {
        case FREERDP_ERROR_AUTHENTICATION_FAILED:
        case FREERDP_ERROR_CONNECT_LOGON_FAILURE:
        case FREERDP_ERROR_CONNECT_WRONG_PASSWORD:
        case FREERDP_ERROR_CONNECT_NO_OR_MISSING_CREDENTIALS:
        case FREERDP_ERROR_CONNECT_TRANSPORT_FAILED:
            return "the user name or password was not accepted";
        default:
            return error_description(code);
    }
}

std::optional<DisconnectReason> server_disconnect_reason(std::uint32_t code) {
    switch (code) {
        case FREERDP_ERROR_SUCCESS:
        case FREERDP_ERROR_RPC_INITIATED_DISCONNECT:
        case FREERDP_ERROR_RPC_INITIATED_LOGOFF:
        case FREERDP_ERROR_RPC_INITIATED_DISCONNECT_BY_USER:
        case FREERDP_ERROR_LOGOFF_BY_USER:
        case FREERDP_ERROR_DISCONNECTED_BY_OTHER_CONNECTION:
            return DisconnectReason{DisconnectReason::Kind::ServerInitiated, {}};
        default:
            return std::nullopt;
    }
}

bool is_transport_error(std::uint32_t code) {
    return code == FREERDP_ERROR_CONNECT_TRANSPORT_FAILED || code == FREERDP_ERROR_CONNECT_FAILED;
}

}  // namespace quorv::rdp
