// The remote-desktop client's configuration: the record the session start fills, its .rdp-style
// property set, and validation into the settings a session is started with. Nothing here talks to
// the network or to FreeRDP; the session (rdp/session.hpp) turns a validated record into FreeRDP
// settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace quorv::rdp {

// The server to connect to: a host name or an IP address, and the port (3389 when absent).
struct RdpDestination {
    std::string host;
    std::optional<std::uint16_t> port;
    bool operator==(const RdpDestination&) const = default;
};

inline constexpr std::uint16_t kDefaultRdpPort = 3389;

// "host:port" with an IPv6 address in square brackets and 3389 for an absent port.
std::string destination_text(const RdpDestination& destination);

// An ordered map of .rdp-style keys (compared byte for byte) to an integer or a text.
using RdpPropertyValue = std::variant<std::int64_t, std::string>;
using RdpPropertySet = std::map<std::string, RdpPropertyValue, std::less<>>;

// True for the keys whose values are secrets ("gatewaypassword", "cleartextpassword",
// "vantor_rdcleanpathtoken"), in any letter case.
bool is_secret_property(std::string_view key);

struct RdpTransportDirect {
    bool operator==(const RdpTransportDirect&) const = default;
};
struct RdpTransportGateway {
    std::string url;
    bool operator==(const RdpTransportGateway&) const = default;
};
struct RdpTransportPipe {
    std::string name;
    bool operator==(const RdpTransportPipe&) const = default;
};
using RdpTransport = std::variant<RdpTransportDirect, RdpTransportGateway, RdpTransportPipe>;

// Decides about a server certificate that strict validation refused: the certificate (DER), the
// reason validation gave; true trusts it for this connection. Called on the session thread, which
// it may block until the user answers or `stop` is raised.
class StopSignal;
using CertificateVerifier =
    std::function<bool(const std::vector<std::uint8_t>& der, const std::string& reason, StopSignal& stop)>;

struct RdpKdcProxy {
    std::string url;
    std::optional<std::string> host_name;
    bool operator==(const RdpKdcProxy&) const = default;
};

struct RdpClientConfig {
    // Required.
    std::optional<RdpDestination> destination;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::uint32_t> client_build;
    std::optional<std::string> client_dir;
    std::optional<std::uint16_t> platform;
    std::optional<std::string> client_name;

    // Optional, defaulted by validation.
    std::optional<std::string> domain;
    std::optional<std::uint16_t> desktop_width;
    std::optional<std::uint16_t> desktop_height;
    std::optional<std::uint32_t> color_depth;
    std::vector<std::string> codecs;
    std::optional<bool> lossy_compression;
    std::optional<std::uint32_t> keyboard_layout;
    std::optional<std::uint32_t> performance_flags;
    std::optional<bool> enable_tls;
    std::optional<bool> enable_credssp;
    std::optional<bool> autologon;
    std::optional<bool> enable_server_pointer;
    std::optional<bool> pointer_software_rendering;
    std::optional<bool> enable_audio_playback;
    std::optional<bool> remote_application_mode;
    std::optional<std::uint32_t> rail_support_level;
    std::optional<std::string> remote_app_program;
    std::optional<std::string> remote_app_arguments;
    std::optional<std::string> alternate_shell;
    std::optional<std::string> work_dir;
    std::optional<std::string> routing_token;
    std::optional<RdpKdcProxy> kdc_proxy;
    RdpTransport transport = RdpTransportDirect{};
    std::optional<std::string> rdcleanpath_token;
    std::optional<bool> dangerous_certificate_policy;
    std::shared_ptr<CertificateVerifier> certificate_verifier;

    // Switches the client acts on itself.
    bool audio_playback = true;
    // The microphone channel (AUDIO_INPUT); sessions are started without it.
    bool audio_input = false;
    bool drive_redirection = true;
    bool clipboard_disabled = false;
    bool support_dyn_vc_gfx_protocol = false;

    RdpPropertySet properties;
};

RdpClientConfig new_rdp_config();
RdpClientConfig set_full_address(RdpClientConfig config, RdpDestination destination);
RdpClientConfig set_desktop_width(RdpClientConfig config, std::uint16_t width);
RdpClientConfig set_desktop_height(RdpClientConfig config, std::uint16_t height);
RdpClientConfig set_credssp_support(RdpClientConfig config, bool on);
RdpClientConfig set_tls_property(RdpClientConfig config, bool on);
RdpClientConfig set_server_pointer(RdpClientConfig config, bool on);
RdpClientConfig set_autologon(RdpClientConfig config, bool on);
RdpClientConfig set_drive_redirection(RdpClientConfig config, bool on);
RdpClientConfig set_clipboard_disabled(RdpClientConfig config, bool disabled);
RdpClientConfig set_audio_mode(RdpClientConfig config, bool play_here);
RdpClientConfig set_certificate_verifier(RdpClientConfig config,
                                         std::shared_ptr<CertificateVerifier> verifier);

// A program started in RemoteApp mode.
struct RemoteAppLaunch {
    std::string program;
    std::string work_dir;
    std::string arguments;
    std::uint16_t flags = 0;
    bool operator==(const RemoteAppLaunch&) const = default;
};

// What a session is started with. Every value is final: defaults are applied.
struct ValidatedRdpConfig {
    RdpDestination destination;
    std::string username;
    std::string password;
    std::optional<std::string> domain;
    std::uint32_t client_build = 0;
    std::string client_dir;
    std::uint16_t platform = 0;
    std::string client_name;
    std::uint16_t desktop_width = 1280;
    std::uint16_t desktop_height = 720;
    std::uint32_t color_depth = 32;
    std::vector<std::string> codecs;
    bool lossy_compression = true;
    std::uint32_t keyboard_layout = 0;
    std::uint32_t performance_flags = 0x86;
    bool enable_tls = true;
    bool enable_credssp = true;
    bool enable_standard_rdp_security = false;
    bool autologon = false;
    bool enable_server_pointer = true;
    bool pointer_software_rendering = false;
    bool enable_audio_playback = true;
    bool remote_application_mode = false;
    std::uint32_t rail_support_level = 1;
    std::string alternate_shell;
    std::string work_dir;
    std::optional<RemoteAppLaunch> remote_app;
    std::optional<std::string> routing_token;
    std::optional<RdpKdcProxy> kdc_proxy;
    RdpTransport transport = RdpTransportDirect{};
    std::optional<std::string> rdcleanpath_token;
    bool dangerous_certificate_policy = false;
    std::shared_ptr<CertificateVerifier> certificate_verifier;
    bool audio_playback = true;
    // The microphone channel (AUDIO_INPUT); sessions are started without it.
    bool audio_input = false;
    bool drive_redirection = true;
    bool clipboard_disabled = false;
    bool support_dyn_vc_gfx_protocol = false;
    RdpPropertySet properties;  // without its secret keys
    // How long one connection attempt may take, not counting an open certificate question.
    std::chrono::milliseconds connect_time_limit{std::chrono::seconds(60)};
};

// The codec names the client knows ("remotefx", "nscodec", "planar", "interleaved"); an unknown name
// is refused with "unknown codec: <name>".
Result<std::vector<std::string>> codec_list(const std::vector<std::string>& names);

// Checks the record and applies the defaults; the error is one of the client's sentences.
Result<ValidatedRdpConfig> validate_rdp_config(RdpClientConfig config);

}  // namespace quorv::rdp
