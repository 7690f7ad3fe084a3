// What a connection takes from the resolved OpenSSH options: the engine's (libssh's) settings, the
// networking settings of the socket code, the weakenings met and the report of applied options.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ssh/sshconf/keywords.hpp"

namespace quorv::ssh::sshconf {

class LibraryAlgorithms;

// The settings the SSH engine is configured with. Algorithm lists hold names the engine takes
// (the key-exchange list also the client-side extension names, which libssh adds by itself).
struct LibraryConfig {
    std::string identification;  // the client's identification string
    std::vector<std::string> kex;
    std::vector<std::string> host_keys;
    std::vector<std::string> ciphers;
    std::vector<std::string> macs;
    std::vector<std::string> compression;
    std::uint64_t rekey_bytes_written = std::uint64_t{1} << 30;
    std::uint64_t rekey_bytes_read = std::uint64_t{1} << 30;
    std::uint32_t rekey_seconds = 3600;
    std::optional<std::uint32_t> keepalive_interval_seconds;  // none: no keepalive
    std::uint64_t keepalive_max = 3;                          // unanswered keepalives before giving up

    bool operator==(const LibraryConfig&) const = default;
};

// The engine's default client configuration: the default preference lists without the names the
// installed library lacks and without the server-side extension names.
LibraryConfig default_library_config(const LibraryAlgorithms& library);

// An algorithm (or option value) that weakens the connection, and whether the user accepted it.
struct Weakening {
    std::string keyword;  // as the keyword table spells it
    std::string value;
    std::string reason;
    bool accepted = false;

    bool operator==(const Weakening&) const = default;
};

enum class UseStatus { used, partly, not_used };

// Whether an option took effect; the note says what was left out (partly) or why not (not_used).
struct AppliedOption {
    Keyword keyword;
    UseStatus status = UseStatus::used;
    std::string note;

    bool operator==(const AppliedOption&) const = default;
};

enum class AddressFamily { any, inet, inet6 };

struct ConnectionOptions {
    LibraryConfig client;
    std::vector<Weakening> weakenings;
    std::vector<AppliedOption> applied;
    std::vector<std::string> accepted_weakenings;  // "Keyword value" texts the user accepted
    std::vector<std::string> ca_signature_algorithms;
    std::optional<std::string> bind_address;
    std::optional<std::string> bind_interface;
    std::optional<std::uint32_t> ip_qos_interactive;
    std::optional<std::uint32_t> ip_qos_bulk;
    std::optional<std::chrono::seconds> connect_timeout;
    std::uint32_t connection_attempts = 1;
    bool tcp_keep_alive = true;
    AddressFamily address_family = AddressFamily::any;
    std::optional<std::vector<std::string>> public_key_algorithms;  // none: no restriction
    bool trust_own_lines = false;  // the session's own option lines count as accepted
    // Set when an algorithm list the user wrote names nothing this build can use: the sentence
    // the connection is refused with (the library's own list is never put in its place).
    std::optional<std::string> unmet_algorithms;

    bool operator==(const ConnectionOptions&) const = default;
};

}  // namespace quorv::ssh::sshconf
