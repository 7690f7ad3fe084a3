// Which algorithm names the installed SSH library (libssh) can really use, asked of the library
// itself at run time: each name of the option tables is set on a scratch session and kept when the
// library takes it. Lists handed to the library are built only from names it took.
#pragma once

#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::ssh::sshconf {

enum class AlgorithmKind { kex, cipher, mac, host_key, public_key, compression };

class LibraryAlgorithms {
  public:
    using Probe = std::function<bool(AlgorithmKind, std::string_view)>;

    // Asks `probe` about every name of the option tables once.
    explicit LibraryAlgorithms(const Probe& probe);

    // The installed libssh, probed on first use (the answer never changes while the process runs).
    static const LibraryAlgorithms& installed();
    // A library that takes every name of the tables: the option tables as written, for tests and
    // for reports that describe the configuration rather than this engine.
    static LibraryAlgorithms every_name();

    bool supports(AlgorithmKind kind, std::string_view name) const;
    // `names` in order without those the library lacks.
    std::vector<std::string> filter(AlgorithmKind kind, std::span<const std::string_view> names) const;
    std::vector<std::string> filter(AlgorithmKind kind, std::span<const std::string> names) const;
    // The comma list to hand to libssh: the names both this library and the installed libssh take,
    // without key-exchange extension names (libssh adds "ext-info-c" and
    // "kex-strict-c-v00@openssh.com" itself); empty when none is left.
    std::string library_list(AlgorithmKind kind, std::span<const std::string> names) const;

  private:
    LibraryAlgorithms() = default;
    std::set<std::pair<AlgorithmKind, std::string>, std::less<>> supported_;
};

// Asks libssh whether it takes `name` for the option of `kind`, on a scratch session.
bool libssh_takes(AlgorithmKind kind, std::string_view name);

}  // namespace quorv::ssh::sshconf
