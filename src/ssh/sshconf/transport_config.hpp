// The transport options of a resolved OpenSSH configuration turned into engine and socket settings:
// algorithm preferences, compression, rekeying, keepalive, identification, time limits, address
// family, binding, TCP keepalive and IP type of service.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "ssh/sshconf/connection_options.hpp"
#include "ssh/sshconf/library_algorithms.hpp"
#include "ssh/sshconf/resolved_config.hpp"

namespace quorv::ssh::sshconf {

// Starts from `defaults` and applies every transport option of `config`. Never fails: unreadable
// values keep the default; names the library lacks are reported, never handed to it.
ConnectionOptions apply_transport_config(const ResolvedConfig& config, LibraryConfig defaults,
                                         std::vector<std::string> accepted_weakenings, bool trust_own_lines,
                                         const LibraryAlgorithms& library = LibraryAlgorithms::installed());

// The algorithm options alone (KexAlgorithms, Ciphers, MACs, HostKeyAlgorithms,
// PubkeyAcceptedAlgorithms, CASignatureAlgorithms, Compression), changing `options` in place.
void apply_algorithm_config(ConnectionOptions& options, const ResolvedConfig& config,
                            const LibraryAlgorithms& library = LibraryAlgorithms::installed());

// The names an option accepts with this library, in table order, and its current default list: the
// accepted names that occur in the engine's present preference list for it.
std::vector<std::string> known_names(AlgorithmKind kind, const LibraryAlgorithms& library);
std::vector<std::string> default_names(AlgorithmKind kind, const LibraryConfig& client,
                                       const LibraryAlgorithms& library);

}  // namespace quorv::ssh::sshconf
