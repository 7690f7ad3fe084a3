/*
 * Turns a resolved OpenSSH configuration into the transport part of a connection's options. The
 * caller passes in a LibraryConfig, such as default_library_config builds; apply_transport_config
 * overlays the configured values on it, algorithm lists first, then timing, identification and
 * socket options. Known and default names are both narrowed to what the SSH library supports
 * before a configured list is worked out. Handled options leave a record in `applied`, and an
 * engine list that cannot be met sets `unmet_algorithms` instead of failing the call.
 */
#include "ssh/sshconf/transport_config.hpp"

#include <libssh/libssh.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ssh/sshconf/algorithm_lists.hpp"
#include "ssh/sshconf/algorithm_tables.hpp"
#include "ssh/sshconf/keywords.hpp"
#include "ssh/sshconf/name_lists.hpp"
#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::sshconf {
namespace {

// 1073741824 bytes: the ceiling for each direction's rekey volume in apply_rekey_limit.
constexpr std::uint64_t max_rekey_bytes = std::uint64_t{1} << 30;

// The full set of names a configured list may draw on, before the library filter. A value outside
// the enum gives an empty table, so no name would be known.
std::span<const std::string_view> table_of(AlgorithmKind kind) {
    switch (kind) {
        case AlgorithmKind::kex:
            return known_kex_algorithms();
        case AlgorithmKind::cipher:
            return known_cipher_algorithms();
        case AlgorithmKind::mac:
            return known_mac_algorithms();
        case AlgorithmKind::host_key:
            return known_host_key_algorithms();
        case AlgorithmKind::public_key:
            return known_public_key_algorithms();
        case AlgorithmKind::compression:
            return engine_default_compression();
    }
    return {};
}

// Null for public_key, because those names are kept in ConnectionOptions and have no list in
// LibraryConfig. The callers here dereference the result unchecked, so they must deal with
// public_key beforehand.
const std::vector<std::string>* preference_of(AlgorithmKind kind, const LibraryConfig& client) {
    switch (kind) {
        case AlgorithmKind::kex:
            return &client.kex;
        case AlgorithmKind::cipher:
            return &client.ciphers;
        case AlgorithmKind::mac:
            return &client.macs;
        case AlgorithmKind::host_key:
            return &client.host_keys;
        case AlgorithmKind::compression:
            return &client.compression;
        case AlgorithmKind::public_key:
            return nullptr;
    }
    return nullptr;
}

// Removing const is allowed because `client` is itself a non-const reference here. The pointer
// leads into `client` and must not outlive it.
std::vector<std::string>* preference_of(AlgorithmKind kind, LibraryConfig& client) {
    return const_cast<std::vector<std::string>*>(preference_of(kind, std::as_const(client)));
}

// An absent option gives an empty result, which callers take as "keep the value already there".
std::optional<double> seconds_in_range(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return parse_time_seconds(*text);
}

// Appends, so `applied` stays in the order the options are handled; apply_engine_list relies on
// this when it looks at the last entry.
void used(ConnectionOptions& options, Keyword keyword, UseStatus status = UseStatus::used,
          std::string note = {}) {
    options.applied.push_back(AppliedOption{keyword, status, std::move(note)});
}

// Words for the refusal text. Only the four kinds passed to apply_engine_list have their own
// phrase; the others get the general one.
std::string_view what_the_list_names(AlgorithmKind kind) {
    switch (kind) {
        case AlgorithmKind::kex:
            return "key exchange methods";
        case AlgorithmKind::cipher:
            return "ciphers";
        case AlgorithmKind::mac:
            return "MACs";
        case AlgorithmKind::host_key:
            return "host key algorithms";
        case AlgorithmKind::public_key:
        case AlgorithmKind::compression:
            break;
    }
    return "algorithms";
}

bool is_certificate_name(std::string_view name) {
    return name.ends_with("-cert-v01@openssh.com");
}

// Ends in one of three ways: a usable result replaces the engine's list; no result with
// unavailable names refuses the connection; no result without such names leaves the list as it
// was.
void apply_engine_list(ConnectionOptions& options, const ResolvedConfig& config, Keyword keyword,
                       AlgorithmKind kind, const LibraryAlgorithms& library) {
    const std::vector<std::string> known = known_names(kind, library);
    const std::vector<std::string> defaults = default_names(kind, options.client, library);
    std::vector<std::string> unavailable;
    std::optional<std::vector<std::string>> result =
        apply_name_list_option(options, config, keyword, known, defaults, &unavailable);
    const bool certificates = kind == AlgorithmKind::host_key &&
                              std::any_of(unavailable.begin(), unavailable.end(),
                                          [](const std::string& name) { return is_certificate_name(name); });
    // The keyword is compared because the last entry may belong to an earlier option when nothing
    // was recorded for this one. The pointer leads into the vector, so nothing may be appended to
    // `applied` while it is in use.
    AppliedOption* entry = !options.applied.empty() && options.applied.back().keyword == keyword
                               ? &options.applied.back()
                               : nullptr;
    if (certificates && entry != nullptr)
        entry->note += "; the SSH library of this build cannot ask a server for its host certificate";
    // Only the first unmet list writes the text: if KexAlgorithms and Ciphers both fail, the
    // refusal names KexAlgorithms, which is applied first.
    if (!result) {
        // A list that leaves nothing this build can use is not swapped for the library's own list:
        // the connection is refused, as ssh refuses a list it cannot meet.
        if (!unavailable.empty() && entry != nullptr && !options.unmet_algorithms)
            options.unmet_algorithms =
                std::string(keyword_name(keyword)) + " " + std::string(config.first(keyword).value_or("")) +
                " leaves none of the " + std::string(what_the_list_names(kind)) +
                " this build's SSH library can use (" + entry->note + "), so the connection was not opened";
        return;
    }
    // Not null here, since the callers pass only kex, cipher, mac and host_key, each of which has
    // a list in LibraryConfig.
    std::vector<std::string>& preference = *preference_of(kind, options.client);
    preference = std::move(*result);
    // These two names are protocol markers carried in the key exchange list, not methods. A
    // configured list seldom names them, so they are put back at the end, and the check avoids a
    // duplicate when it does.
    if (kind == AlgorithmKind::kex) {
        if (!list_contains(preference, ext_info_client)) preference.emplace_back(ext_info_client);
        if (!list_contains(preference, kex_strict_client)) preference.emplace_back(kex_strict_client);
    }
}

// The first argument is a data volume, the second a time. Each is applied on its own, so "default"
// as the size still lets a time take effect.
void apply_rekey_limit(ConnectionOptions& options, const ResolvedConfig& config) {
    const std::optional<std::string_view> size_text = config.first(Keyword::RekeyLimit);
    if (!size_text) return;
    std::string note;
    if (*size_text != "default") {
        const std::optional<std::int64_t> size = parse_size_value(*size_text);
        if (size && *size > 0) {
            const auto bytes = static_cast<std::uint64_t>(*size);
            // For example, 4294967296 bytes becomes 1073741824 for both directions and the option
            // is recorded as partly used, while 536870912 passes unchanged and leaves the note
            // empty.
            const std::uint64_t held = std::min(bytes, max_rekey_bytes);
            options.client.rekey_bytes_written = held;
            options.client.rekey_bytes_read = held;
            if (bytes > max_rekey_bytes) {
                note = std::string(*size_text) + " is held to 1G, the most Quorv's engine allows";
            }
        }
    }
    const std::optional<std::string_view> time_text = config.second(Keyword::RekeyLimit);
    if (time_text && *time_text != "none") {
        const std::optional<double> seconds = seconds_in_range(time_text);
        // The fraction is cut off before the test: 0.5 becomes 0 and leaves the engine's time
        // limit alone, 90.7 sets 90.
        if (seconds && std::trunc(*seconds) > 0)
            options.client.rekey_seconds = static_cast<std::uint32_t>(*seconds);
    }
    if (note.empty()) {
        used(options, Keyword::RekeyLimit);
    } else {
        used(options, Keyword::RekeyLimit, UseStatus::partly, std::move(note));
    }
}

}  // namespace

LibraryConfig default_library_config(const LibraryAlgorithms& library) {
    LibraryConfig config;
    // The version macros come from the headers, so this names the libssh release the program was
    // built against, not one found at run time.
    config.identification = "SSH-2.0-libssh_" + std::to_string(LIBSSH_VERSION_MAJOR) + "." +
                            std::to_string(LIBSSH_VERSION_MINOR) + "." + std::to_string(LIBSSH_VERSION_MICRO);
    for (std::string_view name : engine_default_kex()) {
        // The engine's table also holds names that only a server sends, which have no place in a
        // client's list. The two client markers are kept without asking the library, as they are
        // not exchange methods.
        if (is_server_side_kex_name(name)) continue;
        if (name == ext_info_client || name == kex_strict_client ||
            library.supports(AlgorithmKind::kex, name)) {
            config.kex.emplace_back(name);
        }
    }
    config.host_keys = library.filter(AlgorithmKind::host_key, engine_default_host_keys());
    config.ciphers = library.filter(AlgorithmKind::cipher, engine_default_ciphers());
    config.macs = library.filter(AlgorithmKind::mac, engine_default_macs());
    config.compression = library.filter(AlgorithmKind::compression, engine_default_compression());
    return config;
}

std::vector<std::string> known_names(AlgorithmKind kind, const LibraryAlgorithms& library) {
    return library.filter(kind, table_of(kind));
}

// The names both known and preferred, in the order of known_names rather than of the preference:
// known a, b, c with preference c, a gives a, c. public_key must return first, since preference_of
// has no list for it.
std::vector<std::string> default_names(AlgorithmKind kind, const LibraryConfig& client,
                                       const LibraryAlgorithms& library) {
    if (kind == AlgorithmKind::public_key) return library.filter(kind, default_public_key_algorithms());
    const std::vector<std::string>& preference = *preference_of(kind, client);
    std::vector<std::string> out;
    // known_names returns a temporary that lives as long as the loop, so its strings can be moved
    // out.
    for (std::string& name : known_names(kind, library)) {
        if (list_contains(preference, name)) out.push_back(std::move(name));
    }
    return out;
}

// Meant to run once per ConnectionOptions: the defaults of the engine lists are read from
// `options.client`, so a second run would take the lists set by the first as defaults.
void apply_algorithm_config(ConnectionOptions& options, const ResolvedConfig& config,
                            const LibraryAlgorithms& library) {
    apply_engine_list(options, config, Keyword::KexAlgorithms, AlgorithmKind::kex, library);
    apply_engine_list(options, config, Keyword::Ciphers, AlgorithmKind::cipher, library);
    apply_engine_list(options, config, Keyword::MACs, AlgorithmKind::mac, library);
    apply_engine_list(options, config, Keyword::HostKeyAlgorithms, AlgorithmKind::host_key, library);

    const std::vector<std::string> public_keys_known = known_names(AlgorithmKind::public_key, library);
    const std::vector<std::string> public_keys_default =
        default_names(AlgorithmKind::public_key, options.client, library);
    // Unlike the engine lists, this one collects no unavailable names, so a list without a result
    // does not refuse the connection; the member keeps its value.
    if (auto keys = apply_name_list_option(options, config, Keyword::PubkeyAcceptedAlgorithms,
                                           public_keys_known, public_keys_default)) {
        options.public_key_algorithms = std::move(*keys);
    }

    // CA signatures are checked by Quorv's own host-key code, not by the library: the whole table.
    const std::vector<std::string> ca_known(known_ca_signature_algorithms().begin(),
                                            known_ca_signature_algorithms().end());
    const std::vector<std::string> ca_default(default_ca_signature_algorithms().begin(),
                                              default_ca_signature_algorithms().end());
    // Without a result, the default CA list that apply_transport_config put in place stays.
    if (auto ca =
            apply_name_list_option(options, config, Keyword::CASignatureAlgorithms, ca_known, ca_default)) {
        options.ca_signature_algorithms = std::move(*ca);
    }

    // With "yes", "none" stays last so that a server without compression can still agree. Any
    // other value offers only "none".
    if (const std::optional<std::string_view> compression = config.first(Keyword::Compression)) {
        if (*compression == "yes") {
            options.client.compression = {"zlib@openssh.com", "zlib", "none"};
        } else {
            options.client.compression = {"none"};
        }
        used(options, Keyword::Compression);
    }
}

// Takes over `defaults` and changes only what the configuration sets. Values that do not parse are
// passed over without a record in `applied`.
ConnectionOptions apply_transport_config(const ResolvedConfig& config, LibraryConfig defaults,
                                         std::vector<std::string> accepted_weakenings, bool trust_own_lines,
                                         const LibraryAlgorithms& library) {
    ConnectionOptions options;
    options.client = std::move(defaults);
    options.accepted_weakenings = std::move(accepted_weakenings);
    options.ca_signature_algorithms.assign(default_ca_signature_algorithms().begin(),
                                           default_ca_signature_algorithms().end());
    // This and the accepted weakenings must be set before the lists are applied, because
    // apply_name_list_option is handed `options` and has no other source for them.
    options.trust_own_lines = trust_own_lines;

    apply_algorithm_config(options, config, library);

    if (const std::optional<double> seconds = seconds_in_range(config.first(Keyword::ServerAliveInterval))) {
        // Whole seconds only: 30.9 gives 30, while 0 and 0.9 both give 0, which turns keepalives
        // off by clearing the interval.
        const auto whole = static_cast<std::uint32_t>(*seconds);
        options.client.keepalive_interval_seconds =
            whole == 0 ? std::nullopt : std::optional<std::uint32_t>(whole);
        used(options, Keyword::ServerAliveInterval);
    }
    if (const auto text = config.first(Keyword::ServerAliveCountMax)) {
        if (const Result<std::int32_t> count = parse_config_int(*text)) {
            options.client.keepalive_max = static_cast<std::uint64_t>(*count);
            used(options, Keyword::ServerAliveCountMax);
        }
    }
    apply_rekey_limit(options, config);
    if (const auto addendum = config.first(Keyword::VersionAddendum)) {
        // An empty addendum asks for no change, so it counts as used. Other text is added after a
        // space to the stored identification, yet recorded as not used.
        if (addendum->empty()) {
            used(options, Keyword::VersionAddendum);
        } else {
            options.client.identification += ' ';
            options.client.identification += *addendum;
            // libssh 0.10 has no setting for the client's identification string.
            used(options, Keyword::VersionAddendum, UseStatus::not_used,
                 "the SSH engine of this build always sends its own identification string");
        }
    }
    if (const std::optional<double> seconds = seconds_in_range(config.first(Keyword::ConnectTimeout))) {
        // Fractions are dropped here too: 2.5 becomes 2 seconds.
        options.connect_timeout = std::chrono::seconds(static_cast<std::int64_t>(*seconds));
        used(options, Keyword::ConnectTimeout);
    }
    if (const auto text = config.first(Keyword::ConnectionAttempts)) {
        if (const Result<std::int32_t> attempts = parse_config_int(*text)) {
            // At least one attempt is made, so a configured 0 becomes 1.
            options.connection_attempts = std::max<std::uint32_t>(static_cast<std::uint32_t>(*attempts), 1);
            used(options, Keyword::ConnectionAttempts);
        }
    }
    if (const auto family = config.first(Keyword::AddressFamily)) {
        // Any value other than "inet" and "inet6" leaves both families open.
        options.address_family = *family == "inet"    ? AddressFamily::inet
                                 : *family == "inet6" ? AddressFamily::inet6
                                                      : AddressFamily::any;
        used(options, Keyword::AddressFamily);
    }
    if (const auto address = config.first(Keyword::BindAddress)) {
        options.bind_address = std::string(*address);
        used(options, Keyword::BindAddress);
    }
    if (const auto interface = config.first(Keyword::BindInterface)) {
        options.bind_interface = std::string(*interface);
        used(options, Keyword::BindInterface);
    }
    if (const auto keep_alive = config.first(Keyword::TCPKeepAlive)) {
        // Only "no" turns it off; any other value turns it on.
        options.tcp_keep_alive = *keep_alive != "no";
        used(options, Keyword::TCPKeepAlive);
    }
    if (const auto interactive = config.first(Keyword::IPQoS)) {
        options.ip_qos_interactive = ipqos_type_of_service(*interactive);
        const std::optional<std::string_view> bulk = config.second(Keyword::IPQoS);
        // A single value serves both kinds of traffic: "lowdelay" alone sets interactive and bulk
        // alike, while "lowdelay throughput" sets them apart.
        options.ip_qos_bulk = bulk ? ipqos_type_of_service(*bulk) : options.ip_qos_interactive;
        used(options, Keyword::IPQoS);
    }
    return options;
}

}  // namespace quorv::ssh::sshconf
