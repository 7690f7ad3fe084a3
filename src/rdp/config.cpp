#include "rdp/config.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "records/remote_app_text.hpp"

namespace quorv::rdp {

namespace {

Status check_launch(const RemoteAppLaunch& launch) {
    return records::check_remote_app_launch(launch.program, launch.work_dir, launch.arguments);
}

bool is_ipv6(std::string_view host) {
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(std::string(host), ec);
    return !ec && address.is_v6();
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::int64_t flag(bool on) {
    return on ? 1 : 0;
}

constexpr std::array<std::string_view, 4> kKnownCodecs = {"remotefx", "nscodec", "planar", "interleaved"};

}  // namespace

std::string destination_text(const RdpDestination& destination) {
    const std::uint16_t port = destination.port.value_or(kDefaultRdpPort);
    const std::string host = is_ipv6(destination.host) ? "[" + destination.host + "]" : destination.host;
    return host + ":" + std::to_string(port);
}

bool is_secret_property(std::string_view key) {
    return equal_ignoring_case(key, "gatewaypassword") || equal_ignoring_case(key, "cleartextpassword") ||
           equal_ignoring_case(key, "vantor_rdcleanpathtoken");
}

RdpClientConfig new_rdp_config() {
    return RdpClientConfig{};
}

RdpClientConfig set_full_address(RdpClientConfig config, RdpDestination destination) {
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(destination.host, ec);
    std::string full = destination.host;
    if (!ec) full = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    config.properties["full address"] = full;
    config.properties["server port"] = static_cast<std::int64_t>(destination.port.value_or(kDefaultRdpPort));
    config.properties.erase("alternate full address");
    config.destination = std::move(destination);
    return config;
}

RdpClientConfig set_desktop_width(RdpClientConfig config, std::uint16_t width) {
    config.desktop_width = width;
    config.properties["desktopwidth"] = static_cast<std::int64_t>(width);
    return config;
}

RdpClientConfig set_desktop_height(RdpClientConfig config, std::uint16_t height) {
    config.desktop_height = height;
    config.properties["desktopheight"] = static_cast<std::int64_t>(height);
    return config;
}

RdpClientConfig set_credssp_support(RdpClientConfig config, bool on) {
    config.enable_credssp = on;
    config.properties["enablecredsspsupport"] = flag(on);
    return config;
}

RdpClientConfig set_tls_property(RdpClientConfig config, bool on) {
    config.enable_tls = on;
    config.properties["vantor_tls"] = flag(on);
    return config;
}

RdpClientConfig set_server_pointer(RdpClientConfig config, bool on) {
    config.enable_server_pointer = on;
    config.properties["vantor_serverpointer"] = flag(on);
    return config;
}

RdpClientConfig set_autologon(RdpClientConfig config, bool on) {
    config.autologon = on;
    config.properties["vantor_autologon"] = flag(on);
    return config;
}

RdpClientConfig set_drive_redirection(RdpClientConfig config, bool on) {
    config.drive_redirection = on;
    config.properties["vantor_rdpdr"] = flag(on);
    return config;
}

RdpClientConfig set_clipboard_disabled(RdpClientConfig config, bool disabled) {
    config.clipboard_disabled = disabled;
    config.properties["redirectclipboard"] = flag(!disabled);
    return config;
}

RdpClientConfig set_audio_mode(RdpClientConfig config, bool play_here) {
    config.audio_playback = play_here;
    config.enable_audio_playback = play_here;
    config.properties["audiomode"] = static_cast<std::int64_t>(play_here ? 0 : 2);
    return config;
}

RdpClientConfig set_certificate_verifier(RdpClientConfig config,
                                         std::shared_ptr<CertificateVerifier> verifier) {
    config.certificate_verifier = std::move(verifier);
    return config;
}

Result<std::vector<std::string>> codec_list(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (std::find(kKnownCodecs.begin(), kKnownCodecs.end(), name) == kKnownCodecs.end())
            return make_error(Errc::invalid_argument, "unknown codec: " + name);
    }
    return names;
}

namespace {

std::optional<RdpKdcProxy> kdc_proxy_from(const RdpClientConfig& config) {
    if (config.kdc_proxy) return config.kdc_proxy;
    auto text_of = [&](std::string_view key) -> const std::string* {
        auto it = config.properties.find(key);
        return it == config.properties.end() ? nullptr : std::get_if<std::string>(&it->second);
    };
    std::string url;
    if (const auto* u = text_of("kdcproxyurl")) {
        url = *u;
    } else if (const auto* u2 = text_of("KDCProxyURL")) {
        url = *u2;
    } else if (const auto* name = text_of("kdcproxyname")) {
        url = name->starts_with("http://") || name->starts_with("https://")
                  ? *name
                  : "https://" + *name + "/KdcProxy";
    } else {
        return std::nullopt;
    }
    // A URL: a scheme of letters, "://", then a host that is not empty.
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos || scheme_end == 0) return std::nullopt;
    for (std::size_t i = 0; i < scheme_end; ++i)
        if (!std::isalpha(static_cast<unsigned char>(url[i]))) return std::nullopt;
    const auto rest = std::string_view(url).substr(scheme_end + 3);
    if (rest.empty() || rest.front() == '/' || rest.find(' ') != std::string_view::npos) return std::nullopt;
    return RdpKdcProxy{url, config.client_name};
}

}  // namespace

Result<ValidatedRdpConfig> validate_rdp_config(RdpClientConfig config) {
    if (config.routing_token) {
        const auto& token = *config.routing_token;
        const bool printable = std::all_of(token.begin(), token.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E;
        });
        if (token.empty() || token.size() > 238 || !printable)
            return make_error(Errc::invalid_argument, "invalid load-balance routing token");
    }

    const bool gateway = std::holds_alternative<RdpTransportGateway>(config.transport);
    std::vector<std::string_view> missing;
    if (!config.destination) missing.push_back("server address");
    if (!config.username) missing.push_back("username");
    if (!config.password) missing.push_back("password");
    if (gateway && !config.rdcleanpath_token) missing.push_back("RDCleanPath token");
    if (!config.client_build) missing.push_back("client build");
    if (!config.client_dir) missing.push_back("client dir");
    if (!config.platform) missing.push_back("platform");
    if (!config.client_name) missing.push_back("client name");
    if (!missing.empty()) {
        std::string text = "missing required configuration: ";
        for (std::size_t i = 0; i < missing.size(); ++i) {
            if (i > 0) text += ", ";
            text += missing[i];
        }
        return make_error(Errc::invalid_argument, std::move(text));
    }

    if (config.dangerous_certificate_policy.value_or(false) && config.certificate_verifier)
        return make_error(Errc::invalid_argument,
                          "cannot combine a dangerous certificate policy with a validation callback");

    auto codecs = codec_list(config.codecs);
    if (!codecs) return std::move(codecs).error();

    if (config.color_depth && *config.color_depth != 16 && *config.color_depth != 32)
        return make_error(Errc::invalid_argument,
                          "invalid color depth: only 16 and 32 bit color depths are supported");

    ValidatedRdpConfig v;
    v.transport = config.transport;
    v.rdcleanpath_token = config.rdcleanpath_token;
    v.kdc_proxy = kdc_proxy_from(config);

    v.remote_application_mode = config.remote_application_mode.value_or(false);
    v.rail_support_level = config.rail_support_level.value_or(1);
    if (v.remote_application_mode) {
        if ((v.rail_support_level & 0x1) == 0)
            return make_error(
                Errc::invalid_argument,
                "RAIL support level must include remote programs support when RemoteApp mode is enabled");
        std::optional<std::string> program;
        if (config.remote_app_program && !config.remote_app_program->empty()) {
            program = config.remote_app_program;
        } else if (config.alternate_shell && !config.alternate_shell->empty()) {
            program = config.alternate_shell;
        }
        if (program) {
            v.remote_app = RemoteAppLaunch{*program, config.work_dir.value_or(""),
                                           config.remote_app_arguments.value_or(""), 0};
            if (auto valid = check_launch(*v.remote_app); !valid) return std::move(valid).error();
        }
    } else {
        v.alternate_shell = config.alternate_shell.value_or("");
        v.work_dir = config.work_dir.value_or("");
    }

    v.dangerous_certificate_policy = config.dangerous_certificate_policy.value_or(false);

    const bool pipe = std::holds_alternative<RdpTransportPipe>(config.transport);
    v.destination = *config.destination;
    v.username = *config.username;
    v.password = *config.password;
    v.domain = config.domain;
    v.client_build = *config.client_build;
    v.client_dir = *config.client_dir;
    v.platform = *config.platform;
    v.client_name = *config.client_name;
    v.desktop_width = config.desktop_width.value_or(1280);
    v.desktop_height = config.desktop_height.value_or(720);
    v.color_depth = config.color_depth.value_or(32);
    v.codecs = std::move(codecs).value();
    v.lossy_compression = config.lossy_compression.value_or(true);
    v.keyboard_layout = config.keyboard_layout.value_or(0);
    v.performance_flags = config.performance_flags.value_or(0x86);
    v.enable_tls = pipe ? false : config.enable_tls.value_or(true);
    v.enable_credssp = pipe ? false : config.enable_credssp.value_or(true);
    v.enable_standard_rdp_security = pipe;
    v.autologon = config.autologon.value_or(false);
    v.enable_server_pointer = config.enable_server_pointer.value_or(true);
    v.pointer_software_rendering = config.pointer_software_rendering.value_or(false);
    v.enable_audio_playback = config.enable_audio_playback.value_or(true);
    v.routing_token = config.routing_token;
    v.certificate_verifier = std::move(config.certificate_verifier);
    v.audio_playback = config.audio_playback;
    v.audio_input = config.audio_input;
    v.drive_redirection = config.drive_redirection;
    v.clipboard_disabled = config.clipboard_disabled;
    v.support_dyn_vc_gfx_protocol = config.support_dyn_vc_gfx_protocol;

    for (auto it = config.properties.begin(); it != config.properties.end();) {
        it = is_secret_property(it->first) ? config.properties.erase(it) : std::next(it);
    }
    v.properties = std::move(config.properties);
    return v;
}

}  // namespace quorv::rdp
