/*
 * Builds a set of algorithm names by putting the table names to a probe at construction, and
 * answers later questions from that set alone. The real probe tries a name on a throwaway libssh
 * session; another accepts everything, which yields the tables as they stand. Lists meant for
 * libssh are also checked against the instance built with the real probe, so an accept-all
 * instance cannot pass on a name that libssh refused.
 */
#include "ssh/sshconf/library_algorithms.hpp"

#include <libssh/libssh.h>

#include <memory>

#include "ssh/sshconf/algorithm_tables.hpp"

namespace quorv::ssh::sshconf {
namespace {

struct SessionFree {
    void operator()(ssh_session session) const noexcept { ssh_free(session); }
};
using ScratchSession = std::unique_ptr<ssh_session_struct, SessionFree>;

ssh_options_e option_of(AlgorithmKind kind) {
    switch (kind) {
        case AlgorithmKind::kex:
            return SSH_OPTIONS_KEY_EXCHANGE;
        case AlgorithmKind::cipher:
            return SSH_OPTIONS_CIPHERS_C_S;
        case AlgorithmKind::mac:
            return SSH_OPTIONS_HMAC_C_S;
        case AlgorithmKind::host_key:
            return SSH_OPTIONS_HOSTKEYS;
        case AlgorithmKind::public_key:
            return SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES;
        case AlgorithmKind::compression:
            return SSH_OPTIONS_COMPRESSION_C_S;
    }
    // Reached only with a value outside the enumerators; leaving out `default` lets the compiler
    // warn when a new kind has no case.
    return SSH_OPTIONS_KEY_EXCHANGE;
}

template <class Names>
void ask(LibraryAlgorithms::Probe const& probe, AlgorithmKind kind, const Names& names,
         std::set<std::pair<AlgorithmKind, std::string>, std::less<>>& out) {
    for (std::string_view name : names) {
        if (probe(kind, name)) out.emplace(kind, std::string(name));
    }
}

}  // namespace

bool libssh_takes(AlgorithmKind kind, std::string_view name) {
    // A name list the library cannot parse, an empty name or one with a comma is never a single name.
    if (name.empty() || name.find(',') != std::string_view::npos) return false;
    ScratchSession session(ssh_new());
    if (!session) return false;
    int off = 0;
    // Keeps the user's and the system's SSH configuration files out of the session, so the answer
    // depends on the library alone.
    ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &off);
    // The option takes a C string, and a string_view need not end in a null.
    const std::string text(name);
    return ssh_options_set(session.get(), option_of(kind), text.c_str()) == SSH_OK;
}

LibraryAlgorithms::LibraryAlgorithms(const Probe& probe) {
    ask(probe, AlgorithmKind::kex, known_kex_algorithms(), supported_);
    // The defaults may hold names the known list lacks; the set keeps a name found in both just
    // once.
    ask(probe, AlgorithmKind::kex, engine_default_kex(), supported_);
    ask(probe, AlgorithmKind::cipher, known_cipher_algorithms(), supported_);
    ask(probe, AlgorithmKind::mac, known_mac_algorithms(), supported_);
    ask(probe, AlgorithmKind::host_key, known_host_key_algorithms(), supported_);
    ask(probe, AlgorithmKind::public_key, known_public_key_algorithms(), supported_);
    ask(probe, AlgorithmKind::compression, engine_default_compression(), supported_);
}

const LibraryAlgorithms& LibraryAlgorithms::installed() {
    // A function-local static is initialized once even when several threads arrive together, and
    // later callers share the result.
    static const LibraryAlgorithms library(libssh_takes);
    return library;
}

LibraryAlgorithms LibraryAlgorithms::every_name() {
    return LibraryAlgorithms([](AlgorithmKind, std::string_view) { return true; });
}

bool LibraryAlgorithms::supports(AlgorithmKind kind, std::string_view name) const {
    // The kind is part of the key, so a name taken as a host key algorithm says nothing about its
    // use as a public key algorithm.
    return supported_.find(std::pair<AlgorithmKind, std::string>(kind, std::string(name))) !=
           supported_.end();
}

std::vector<std::string> LibraryAlgorithms::filter(AlgorithmKind kind,
                                                   std::span<const std::string_view> names) const {
    std::vector<std::string> out;
    for (std::string_view name : names) {
        if (supports(kind, name)) out.emplace_back(name);
    }
    return out;
}

std::vector<std::string> LibraryAlgorithms::filter(AlgorithmKind kind,
                                                   std::span<const std::string> names) const {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (supports(kind, name)) out.push_back(name);
    }
    return out;
}

std::string LibraryAlgorithms::library_list(AlgorithmKind kind, std::span<const std::string> names) const {
    std::string out;
    for (const std::string& name : names) {
        if (kind == AlgorithmKind::kex && is_kex_extension_name(name)) continue;
        if (!supports(kind, name) || !installed().supports(kind, name)) continue;
        // The comma goes in only once a name has been written, so skipped names leave no empty
        // items in the list.
        if (!out.empty()) out += ',';
        out += name;
    }
    return out;
}

}  // namespace quorv::ssh::sshconf
