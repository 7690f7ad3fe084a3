// The algorithm names Quorv accepts in the OpenSSH options, in their fixed order, and the default
// preference lists it starts from. What the installed SSH library really offers is a subset:
// `LibraryAlgorithms` (library_algorithms.hpp) filters these tables at run time.
#pragma once

#include <span>
#include <string_view>

namespace quorv::ssh::sshconf {

// Names accepted in the configuration, per option, in table order.
std::span<const std::string_view> known_kex_algorithms();           // 17
std::span<const std::string_view> known_cipher_algorithms();        // 10
std::span<const std::string_view> known_mac_algorithms();           // 19
std::span<const std::string_view> known_host_key_algorithms();      // 7
std::span<const std::string_view> known_public_key_algorithms();    // 22
std::span<const std::string_view> known_ca_signature_algorithms();  // 11

// The default client preferences the engine is configured with, before the library filters them.
// Key exchange ends with the extension names of both sides; only the client's are ever offered.
std::span<const std::string_view> engine_default_kex();
std::span<const std::string_view> engine_default_host_keys();
std::span<const std::string_view> engine_default_ciphers();
std::span<const std::string_view> engine_default_macs();
std::span<const std::string_view> engine_default_compression();

// Defaults of the lists that stay name lists (public keys: 16, CA signatures: 8).
std::span<const std::string_view> default_public_key_algorithms();
std::span<const std::string_view> default_ca_signature_algorithms();

// The client-side key-exchange extension names: the library adds them itself; the server-side
// ones ("ext-info-s", "kex-strict-s-v00@openssh.com") are never offered by a client.
inline constexpr std::string_view ext_info_client = "ext-info-c";
inline constexpr std::string_view kex_strict_client = "kex-strict-c-v00@openssh.com";
bool is_kex_extension_name(std::string_view name);
bool is_server_side_kex_name(std::string_view name);

}  // namespace quorv::ssh::sshconf
