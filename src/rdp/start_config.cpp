/*
 * Builds the configuration record for a session from the connect parameters. The record is moved
 * through a chain of setters that each take it and hand it back, mixed with direct field writes,
 * so every setter's result has to be assigned back to the same variable.
 */
#include "rdp/start_config.hpp"

#include <boost/asio/ip/address.hpp>

namespace quorv::rdp {

namespace {

// The error-code overload keeps an ordinary host name from throwing; it simply gives no address.
std::optional<boost::asio::ip::address> ip_address(std::string_view text) {
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    return address;
}

}  // namespace

RdpDestination destination_of(std::string_view host, std::uint16_t port) {
    // A bracketed IPv6 address loses its brackets; a bare one is taken whole, so that its port is
    // the given one and not the tail of a longer address.
    std::string_view inner = host;
    // The length check keeps a lone "[" from being read as a pair.
    if (inner.size() >= 2 && inner.front() == '[' && inner.back() == ']')
        inner = inner.substr(1, inner.size() - 2);
    // The address is written back in its normal form: "[0:0:0:0:0:0:0:1]" becomes "::1". Text that
    // is no address keeps its brackets, because the fallback uses host and not inner.
    if (auto address = ip_address(inner)) return RdpDestination{address->to_string(), port};
    return RdpDestination{std::string(host), port};
}

std::uint16_t clamp_desktop_side(std::uint16_t side) {
    // 100 becomes 200, 9000 becomes 8192 and 1367 becomes 1366. Both limits are even, so clearing
    // the lowest bit cannot leave the range.
    std::uint16_t v = side < 200 ? 200 : (side > 8192 ? 8192 : side);
    return static_cast<std::uint16_t>(v & ~1U);
}

RdpClientConfig start_config(const records::RdpConnectParams& params,
                             std::shared_ptr<CertificateVerifier> verifier) {
    RdpClientConfig config = new_rdp_config();
    config = set_full_address(std::move(config), destination_of(params.host, params.port));
    config.username = params.username;
    // The user name is held both as a field and as a property, as is the domain below; a change to
    // one has to reach the other.
    config.properties["username"] = params.username;
    config.password = params.password;
    config.client_name = "Quorv";
    config.client_build = kClientBuild;
    config.client_dir = "C:\\Windows\\System32\\mstscax.dll";
    config.platform = 1;
    config = set_desktop_width(std::move(config), clamp_desktop_side(params.width));
    config = set_desktop_height(std::move(config), clamp_desktop_side(params.height));
    config = set_credssp_support(std::move(config), true);
    config = set_tls_property(std::move(config), true);
    config = set_server_pointer(std::move(config), true);
    config.pointer_software_rendering = false;
    config = set_clipboard_disabled(std::move(config), false);
    config = set_drive_redirection(std::move(config), true);
    config.support_dyn_vc_gfx_protocol = params.graphicsPipeline;
    config.dangerous_certificate_policy = false;
    config = set_certificate_verifier(std::move(config), std::move(verifier));
    if (!params.domain.empty()) {
        config.properties["domain"] = params.domain;
        config.domain = params.domain;
    }
    // Without a password the automatic logon setting stays as new_rdp_config made it.
    if (!params.password.empty()) config = set_autologon(std::move(config), true);
    config = set_audio_mode(std::move(config), true);
    // An entry with an empty program name starts a plain desktop, and its arguments and working
    // folder are ignored.
    if (params.remoteApp && !params.remoteApp->program.empty()) {
        config.remote_application_mode = true;
        config.remote_app_program = params.remoteApp->program;
        config.remote_app_arguments = params.remoteApp->arguments;
        config.work_dir = params.remoteApp->workingDir;
    }
    return config;
}

}  // namespace quorv::rdp
