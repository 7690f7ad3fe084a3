// The session start's side of the configuration: the destination read from the host and port,
// the desktop size brought into range, the client build number, and the record filled as every
// remote desktop of this application is started.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "rdp/config.hpp"
#include "records/session_records.hpp"

namespace quorv::rdp {

// The destination of `host` and `port`: an IP address (bracketed or bare IPv6, or IPv4) becomes
// the address with the port; anything else is a host name with the port.
RdpDestination destination_of(std::string_view host, std::uint16_t port);

// A desktop side in 200..8192, made even.
std::uint16_t clamp_desktop_side(std::uint16_t side);

// The client build number servers are told: a Windows 10 client's, FreeRDP's own default. Servers
// take a build of 419 or below for a client that cannot be resized; xrdp then applies a Display
// Control layout to its display but never reactivates the session at the new size.
inline constexpr std::uint32_t kClientBuild = 18363;

// The configuration of one remote desktop, before validation: the address, credentials, the
// clamped size, the fixed client identity, TLS and CredSSP, the server's pointer, the clipboard
// and drive channels, the graphics pipeline as asked, strict certificates with `verifier` for
// what strict checking refuses, the domain and automatic logon when given, sound played here, and
// RemoteApp mode with its program when one is named.
RdpClientConfig start_config(const records::RdpConnectParams& params,
                             std::shared_ptr<CertificateVerifier> verifier);

}  // namespace quorv::rdp
