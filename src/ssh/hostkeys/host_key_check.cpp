/*
 * Decides whether a server's host key is accepted, refused or put to the user, and records
 * accepted keys. check_host_key goes from the cheapest test to the dearest: key size, revoked-keys
 * files and the localhost exemption come first, then the known_hosts files and the command's
 * output are gathered into one list of entries. A certificate is judged against that list before
 * the plain key is, and the strict-checking mode settles what the lookup leaves open. Nothing is
 * written during the check; add_host_key is a separate call that works the names out again from
 * the same policy.
 */
#include "ssh/hostkeys/host_key_check.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "crypto/encoding.hpp"
#include "logging/log.hpp"
#include "ssh/hostkeys/certificate_signature.hpp"
#include "ssh/knownhosts/fingerprint.hpp"
#include "ssh/knownhosts/hostfile_read.hpp"
#include "ssh/knownhosts/hostfile_write.hpp"
#include "ssh/knownhosts/krl.hpp"
#include "ssh/sshconf/config_lex.hpp"
#include "ssh/sshconf/value_parsers.hpp"
#include "text/utf8.hpp"

namespace quorv::ssh::hostkeys {

namespace kh = knownhosts;

namespace {

// `bytes` counts only when `read` is true. read_file sets `read` as its last step, so every early
// return leaves it false with the reason in `error`.
struct FileBytes {
    std::string bytes;
    std::string error;  // the system's text when the file could not be read
    bool read = false;
};

// The bad lines of one known_hosts file that are logged one by one; the rest are counted.
constexpr std::size_t kToldBadLines = 100;

// A revoked-keys list larger than this is not read (a list of a million keys is far smaller).
constexpr std::uintmax_t kRevokedKeysLimit = std::uintmax_t{64} << 20;

// With a limit, the size is asked for before the file is opened, so an oversized file is never
// loaded into memory. A file of exactly the limit is still read. When the size cannot be told, as
// for a missing file, the code goes on to the open, whose failure gives the error text. For the 64
// MiB limit the shift by 20 turns the byte count back into 64 for the message.
FileBytes read_file(const std::string& path, std::optional<std::uintmax_t> limit = std::nullopt) {
    FileBytes out;
    if (limit) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (!ec && size > *limit) {
            out.error = fmt::format("it is larger than {} MiB", *limit >> 20);
            return out;
        }
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A failed open need not leave errno set, and the text for 0 would read like success, so
        // ENOENT stands in for it.
        out.error = std::strerror(errno != 0 ? errno : ENOENT);
        return out;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        out.error = std::strerror(errno != 0 ? errno : EIO);
        return out;
    }
    out.bytes = std::move(buffer).str();
    out.read = true;
    return out;
}

// Borrows the bytes without copying: the view holds only while `b` lives and is not resized.
kh::ByteView view(const kh::Bytes& b) {
    return {b.data(), b.size()};
}

// The clock in `env` wins when there is one. A system time below zero, which includes the -1 of a
// failed time(), counts as 0; a certificate whose valid_after is above 0 is then refused as not
// valid now.
std::uint64_t now_seconds(const HostKeyCheckEnv& env) {
    if (env.now) return env.now();
    const std::time_t t = std::time(nullptr);
    return t < 0 ? 0 : static_cast<std::uint64_t>(t);
}

// The entries the KnownHostsCommand prints for each lookup pair, appended to `entries`.
void add_command_entries(const std::string& command,
                         const std::vector<std::pair<std::string, std::string>>& pairs,
                         const std::string& fingerprint, const std::string& key_text,
                         const std::string& key_type, const HostKeyCheckEnv& env,
                         std::vector<kh::KnownHostEntry>& entries) {
    // The command is split into words before any token is expanded, so a value containing spaces
    // stays inside one argument. A command that cannot be split, or is empty, adds no entries and
    // the check goes on with those from the files.
    auto words = sshconf::split_config_args(command, false);
    if (!words || words->empty()) {
        QLOG_WARN(kHostKeysLogTarget, "KnownHostsCommand \"{}\" contains invalid quotes or nothing to run",
                  command);
        return;
    }
    // An unset variable gives none, which keeps it apart from one that is set but empty.
    const sshconf::EnvLookup environment = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    // The program runs once for each pair: for the host name, and again for the address when
    // CheckHostIP gave one. Each run can take up to the command limit, so two pairs can take twice
    // that.
    for (const auto& [name, reason] : pairs) {
        sshconf::TokenContext tokens = env.command_tokens;
        tokens.f = fingerprint;
        tokens.H = name;
        tokens.I = reason;
        tokens.K = key_text;
        tokens.t = key_type;
        // The program's own name is taken as written; tokens are expanded only in the words after
        // it.
        std::vector<std::string> argv{(*words)[0]};
        for (std::size_t i = 1; i < words->size(); ++i) {
            auto expanded = sshconf::expand_config_tokens(
                (*words)[i], tokens, sshconf::ExpansionMode::client_known_hosts, true, environment);
            if (!expanded) {
                QLOG_WARN(kHostKeysLogTarget, "KnownHostsCommand: {}", expanded.error().message);
                // A word that cannot be expanded ends the whole loop, while a failed run below
                // skips just its own pair. Entries from earlier pairs are kept in both cases.
                return;
            }
            argv.push_back(std::move(*expanded));
        }
        auto output = run_known_hosts_program(argv, env.command_limit);
        if (!output) {
            QLOG_WARN(kHostKeysLogTarget, "KnownHostsCommand: {}", output.error().message);
            continue;
        }
        auto parsed = kh::parse_known_hosts_text(text::decode_utf8_lossy(*output), "KnownHostsCommand");
        for (auto& entry : parsed.entries) entries.push_back(std::move(entry));
    }
}

// Step 7 of the check: a certificate whose CA is trusted decides; none lets the plain lookup run.
std::optional<HostKeyDecision> check_certificate(const sshconf::HostKeyPolicy& policy, std::string_view host,
                                                 const HostKeyNames& names, const kh::Bytes& certificate,
                                                 const std::vector<kh::KnownHostEntry>& entries,
                                                 const HostKeyCheckEnv& env) {
    // A blob that does not parse as a certificate is handled like one with no trusted CA: none is
    // returned and the plain key decides. Once the CA is trusted there is no way back to the plain
    // lookup, and each failed test below refuses the connection.
    auto info = certificate_from_blob(view(certificate));
    const auto* cert = std::get_if<kh::CertificateInfo>(&info);
    // The CA must be trusted for the host's own names. The address name is left out here and joins
    // only in the revocation lookup further down.
    const std::vector<std::string> host_only = names.host_lookup_names();
    if (cert == nullptr ||
        !kh::is_trusted_ca(entries, host_only, cert->ca_key_type, view(cert->ca_key_blob))) {
        QLOG_INFO(kHostKeysLogTarget, "No trusted CA for the host certificate of {}; checking the plain key",
                  names.host_name);
        return std::nullopt;
    }
    const std::uint64_t now = now_seconds(env);
    // Principals are compared with the name without its port. For host "Web1" on port 2222 the CA
    // is looked up under "[web1]:2222", but the principal is "web1". An alias is used exactly as
    // configured, without lowering its case.
    const std::string principal = policy.host_key_alias ? *policy.host_key_alias : ascii_lower(host);
    const auto signature = certificate_signature(view(certificate));
    if (!signature || !signature->verifies)
        return HostKeyDecision::refused(
            fmt::format("The server's host key cannot be read: {}", kh::bad_certificate_error()));
    if (cert->cert_type != kh::kHostCertificate)
        return HostKeyDecision::refused("The server presented a user certificate as its host key");
    // The start is included and the end is not: with valid_after 100 and valid_before 200, the
    // times 100 to 199 pass and 200 is refused.
    if (now < cert->valid_after || now >= cert->valid_before)
        return HostKeyDecision::refused("The server's host certificate is not valid now");
    // An empty list would fail the match below anyway; testing it first gives the user the real
    // reason.
    if (cert->principals.empty())
        return HostKeyDecision::refused("The server's host certificate lists no principals");
    bool matched = false;
    for (const auto& p : cert->principals) matched = matched || sshconf::match_wildcard(principal, p);
    if (!matched)
        return HostKeyDecision::refused(
            fmt::format("The server's host certificate is not for {}", principal));
    // The algorithm is the one found in the signature itself, compared as exact text. An empty
    // CASignatureAlgorithms list therefore refuses every certificate.
    bool allowed = false;
    for (const auto& a : policy.ca_signature_algorithms) allowed = allowed || a == signature->algorithm;
    if (!allowed)
        return HostKeyDecision::refused(fmt::format(
            "The host certificate is signed with {}, not in CASignatureAlgorithms", signature->algorithm));
    // The CA vouches for the certified key, so it need not be listed in known_hosts, and only a
    // Revoked result counts here. The address name is included so that a @revoked line for the
    // address also refuses.
    std::vector<std::string> all_names = names.host_lookup_names();
    if (names.address_name) all_names.push_back(*names.address_name);
    auto certified = kh::lookup_host_key(entries, all_names, cert->key_type, view(cert->key_blob));
    if (std::holds_alternative<kh::lookup::Revoked>(certified))
        return HostKeyDecision::refused("The certified host key is revoked");
    return HostKeyDecision::accepted();
}

// The first @cert-authority line for one of `names`: the host is meant to be trusted through
// its certificate.
const kh::KnownHostEntry* certificate_authority_for(const std::vector<kh::KnownHostEntry>& entries,
                                                    const std::vector<std::string>& names) {
    // The order of `entries` decides which line is reported: user files, then global files, then
    // the command's output. The pointer leads into the caller's vector and is valid only until
    // that vector changes.
    for (const auto& entry : entries) {
        if (entry.marker != kh::HostMarker::CertAuthority) continue;
        for (const auto& name : names)
            if (kh::entry_matches_name(entry, name)) return &entry;
    }
    return nullptr;
}

}  // namespace

// The same sentence serves as the refusal, the logged warning and the note on the question, so a
// change to it shows in all three.
std::string certificate_not_offered_text(const std::string& host_name, const std::string& source,
                                         std::uint32_t line) {
    return fmt::format(
        "{} is trusted through the certificate authority at {}:{}, but this build's SSH library (libssh "
        "0.10) cannot ask a server for its host certificate, so only the server's plain key could be "
        "checked, and no known_hosts line holds that key",
        host_name, source, line);
}

// Walks the SSH wire form of an RSA key: the type name, the exponent and the modulus, each
// preceded by a four-byte big-endian length. Whatever cannot be read gives 0, which
// precheck_host_key refuses whenever RequiredRSASize is above 0.
std::uint32_t rsa_modulus_bits(kh::ByteView blob) {
    auto read_string = [&](std::size_t& pos) -> std::optional<kh::ByteView> {
        // `pos` never passes the end of the blob, so the subtraction cannot wrap. Comparing the
        // bytes left with the length, rather than adding the length to `pos`, keeps a huge length
        // from overflowing.
        if (blob.size() - pos < 4) return std::nullopt;
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n = (n << 8) | blob[pos + static_cast<std::size_t>(i)];
        pos += 4;
        if (blob.size() - pos < n) return std::nullopt;
        auto out = blob.subspan(pos, n);
        pos += n;
        return out;
    };
    std::size_t pos = 0;
    auto type = read_string(pos);
    if (!type || kh::as_text(*type) != "ssh-rsa") return 0;
    auto e = read_string(pos);
    auto n = read_string(pos);
    // The numbers are signed, so a set top bit in the first byte means a negative modulus, which
    // is not a usable key.
    if (!e || !n || n->empty() || ((*n)[0] & 0x80) != 0) return 0;
    // A leading zero byte only keeps the number positive and is not counted. A 2048-bit modulus
    // usually takes 257 bytes with that zero: 257 * 8 - 8 = 2048. The result is always a multiple
    // of 8.
    const std::size_t bits = n->size() * 8 - ((*n)[0] == 0 ? 8 : 0);
    return static_cast<std::uint32_t>(bits);
}

// Keeps `key_type` and `key_blob` describing the same plain key, since the lookups take them as a
// pair. Text that is not Base64 leaves the blob empty and keeps the type the connection reported.
ServerHostKey server_host_key_from(const HostKey& key) {
    ServerHostKey out;
    auto blob = crypto::base64_decode(key.public_key_base64);
    if (!blob) {
        out.key_type = key.key_type;
        return out;
    }
    auto parsed = kh::parse_public_key(view(*blob), true);
    if (parsed && parsed->is_certificate) {
        // The whole certificate is kept beside its certified key: check_certificate needs the full
        // encoding, while the size test, the revocation lists, the fingerprint and the plain
        // lookup all work on the certified key.
        out.certificate = *blob;
        out.key_blob = parsed->plain_blob;
        out.key_type = std::string(kh::key_type_name(false, parsed->kind));
    } else {
        out.key_blob = std::move(*blob);
        // A blob that does not parse is passed on unchanged under the reported type, leaving the
        // later steps to judge it.
        out.key_type = parsed ? std::string(kh::key_type_name(false, parsed->kind)) : key.key_type;
    }
    return out;
}

std::variant<kh::CertificateInfo, std::string> certificate_from_blob(kh::ByteView blob) {
    auto parsed = kh::parse_public_key(blob, true);
    if (!parsed) return parsed.error().message;
    if (!parsed->certificate) return std::string("not a certificate");
    return *parsed->certificate;
}

// Entries keep the order of the paths and of the entries read from each file. Callers depend on
// it, because the first matching @cert-authority line is the one they report.
std::vector<kh::KnownHostEntry> load_known_hosts_files(const std::vector<std::string>& paths, bool quiet,
                                                       std::optional<std::span<const std::string>> names) {
    std::vector<kh::KnownHostEntry> entries;
    for (const auto& path : paths) {
        // Line by line: a file of any size, or with a line that never ends, holds one line. The
        // first bad lines are kept to be told once the file is known to be text (one that is not
        // contributes nothing, without a message); the others are counted.
        std::vector<std::string> bad_lines;
        std::size_t untold = 0;
        // Collects the messages instead of logging them, because whether the file is UTF-8 is
        // known only after it has been read. With 130 bad lines, 100 are logged singly and the
        // last message counts the other 30.
        const kh::KnownHostsErrorSink keep = [&](const kh::KnownHostsLineError& error) {
            if (quiet) return;
            if (bad_lines.size() < kToldBadLines)
                bad_lines.push_back(error.display_text());
            else
                ++untold;
        };
        kh::KnownHostsFileRead file = kh::read_known_hosts_file(path, names, keep);
        if (!file.read || !file.utf8) continue;
        for (const auto& line : bad_lines) QLOG_WARN(kHostKeysLogTarget, "known_hosts: {}", line);
        if (untold > 0)
            QLOG_WARN(kHostKeysLogTarget, "known_hosts: {} holds {} more bad lines, not listed", path,
                      untold);
        for (auto& entry : file.entries) entries.push_back(std::move(entry));
    }
    return entries;
}

// The order matters: the size test and the revocation lists run before the localhost exemption, so
// a short or revoked key is refused even on a loopback host.
std::optional<HostKeyDecision> precheck_host_key(const sshconf::HostKeyPolicy& policy, std::string_view host,
                                                 const ServerHostKey& key) {
    // For an RSA certificate this measures the certified key, since `key_type` and `key_blob` hold
    // that one. A key of exactly the required size passes.
    if (key.key_type == "ssh-rsa") {
        const std::uint32_t bits = rsa_modulus_bits(view(key.key_blob));
        if (bits < policy.required_rsa_size)
            return HostKeyDecision::refused(
                fmt::format("The server's RSA host key has {} bits, fewer than RequiredRSASize {}", bits,
                            policy.required_rsa_size));
    }
    for (const auto& path : policy.revoked_keys_files) {
        // Fails closed: a list that is missing, too large or malformed refuses the connection,
        // because it cannot show that the key is not on it.
        FileBytes file = read_file(path, kRevokedKeysLimit);
        if (!file.read)
            return HostKeyDecision::refused(fmt::format(
                "RevokedHostKeys {} cannot be read ({}); refusing, as ssh does", path, file.error));
        auto verdict = kh::check_revoked_keys(kh::as_bytes(file.bytes), key.key_type, view(key.key_blob));
        if (const auto* problem = std::get_if<std::string>(&verdict))
            return HostKeyDecision::refused(
                fmt::format("RevokedHostKeys {} cannot be read ({}); refusing, as ssh does", path, *problem));
        if (std::get<bool>(verdict))
            return HostKeyDecision::refused(fmt::format("The server's host key is revoked in {}", path));
    }
    // An alias turns the exemption off, since it names a particular server whose key is to be
    // looked up. The exemption accepts without consulting known_hosts and without recording the
    // key.
    if (policy.no_host_auth_for_localhost && !policy.host_key_alias && is_loopback_host(host))
        return HostKeyDecision::accepted();
    return std::nullopt;
}

HostKeyDecision check_host_key(const sshconf::HostKeyPolicy& policy, std::string_view host,
                               std::uint16_t port, const ServerHostKey& key, const HostKeyCheckEnv& env) {
    // Runs before the names are worked out, so a key settled here costs no address lookup and no
    // run of the command.
    if (auto early = precheck_host_key(policy, host, key)) return *early;
    const HostKeyNames names = host_key_names(policy, host, port, env.resolver);
    // Taken over the plain key, also for a certificate. The command receives it as %f, and the
    // question to the user shows the same text.
    const std::string fingerprint = kh::key_fingerprint(view(key.key_blob), policy.fingerprint_hash);
    const std::string key_text = crypto::base64_encode(view(key.key_blob));

    std::vector<std::pair<std::string, std::string>> pairs{{names.host_name, "HOSTNAME"}};
    if (names.address_name) pairs.emplace_back(*names.address_name, "ADDRESS");

    // The files are filtered by these names, so the list must hold every name used in a lookup
    // below: the host, the earlier alias form and the address. A lookup under a name not listed
    // here would miss its lines in the files.
    std::vector<std::string> wanted = names.host_lookup_names();
    if (names.address_name) wanted.push_back(*names.address_name);
    const std::span<const std::string> wanted_names(wanted);
    std::vector<kh::KnownHostEntry> entries =
        load_known_hosts_files(policy.user_known_hosts_files, false, wanted_names);
    for (auto& entry : load_known_hosts_files(policy.global_known_hosts_files, false, wanted_names))
        entries.push_back(std::move(entry));
    if (policy.known_hosts_command)
        add_command_entries(*policy.known_hosts_command, pairs, fingerprint, key_text, key.key_type, env,
                            entries);

    if (key.certificate) {
        // None means no trusted CA was found, and the certified key is then looked up like any
        // plain key.
        if (auto decided = check_certificate(policy, host, names, *key.certificate, entries, env))
            return *decided;
    }

    // Only the host's names decide. The address is consulted after the key is Found, and a
    // different key recorded for it gives a warning without changing the answer.
    const std::vector<std::string> host_only = names.host_lookup_names();
    auto result = kh::lookup_host_key(entries, host_only, key.key_type, view(key.key_blob));
    if (std::holds_alternative<kh::lookup::Found>(result)) {
        if (names.address_name) {
            const std::vector<std::string> address_only{*names.address_name};
            auto by_address = kh::lookup_host_key(entries, address_only, key.key_type, view(key.key_blob));
            if (std::holds_alternative<kh::lookup::Changed>(by_address))
                QLOG_WARN(kHostKeysLogTarget, "The host key for {} differs from the key for the address {}",
                          names.host_name, *names.address_name);
        }
        return HostKeyDecision::accepted();
    }
    if (const auto* changed = std::get_if<kh::lookup::Changed>(&result)) {
        if (policy.strict_host_key_checking == sshconf::StrictHostKeyChecking::no) {
            QLOG_WARN(kHostKeysLogTarget,
                      "Host key for {} CHANGED; connecting anyway (StrictHostKeyChecking no)",
                      names.host_name);
            // Accepted but not recorded: the old line stays, and the warning returns on the next
            // connection for as long as it does.
            return HostKeyDecision::accepted();
        }
        return HostKeyDecision::refused(
            fmt::format("The host key for {} has CHANGED. Someone could be intercepting the connection, or "
                        "the server was "
                        "reinstalled. The known key is at {}:{}; remove that line if the change is expected.",
                        names.host_name, changed->reported.source, changed->reported.line));
    }
    if (const auto* revoked = std::get_if<kh::lookup::Revoked>(&result))
        return HostKeyDecision::refused(fmt::format("The server's host key is marked @revoked ({}:{})",
                                                    revoked->entry.source, revoked->entry.line));
    // After this test the only result left is that no line is known for the host, which the rest
    // of the function handles.
    if (const auto* failed = std::get_if<kh::lookup::Error>(&result))
        return HostKeyDecision::refused(
            fmt::format("The server's host key cannot be read: {}", failed->message));
    // A host that a @cert-authority line covers sent a plain key because the library offered no
    // certificate algorithm: say so rather than that nothing is known about the host.
    const kh::KnownHostEntry* authority =
        key.certificate ? nullptr : certificate_authority_for(entries, host_only);
    if (authority != nullptr) {
        const std::string why =
            certificate_not_offered_text(names.host_name, authority->source, authority->line);
        if (policy.strict_host_key_checking == sshconf::StrictHostKeyChecking::yes)
            return HostKeyDecision::refused(why + " (StrictHostKeyChecking is on)");
        QLOG_WARN(kHostKeysLogTarget, "{}", why);
    }
    switch (policy.strict_host_key_checking) {
        case sshconf::StrictHostKeyChecking::accept_new:
        case sshconf::StrictHostKeyChecking::no:
            // Only the kind is returned; the key reaches known_hosts when add_host_key is called.
            return HostKeyDecision{HostKeyDecision::Kind::accept_and_record, {}, {}, {}, {}};
        case sshconf::StrictHostKeyChecking::yes:
            return HostKeyDecision::refused(
                fmt::format("No host key is known for {} and StrictHostKeyChecking is on", names.host_name));
        case sshconf::StrictHostKeyChecking::ask:
            break;
    }
    // The known_hosts files are untouched while the question is open. The note is set only when a
    // CA line covers the host, and the randomart only when the policy asks for it.
    HostKeyDecision ask{HostKeyDecision::Kind::ask, {}, fingerprint, std::nullopt, std::nullopt};
    if (authority != nullptr)
        ask.note = certificate_not_offered_text(names.host_name, authority->source, authority->line);
    if (policy.visual_host_key)
        ask.randomart =
            kh::fingerprint_randomart(key.key_type, false, 0, view(key.key_blob), policy.fingerprint_hash);
    return ask;
}

// Makes no check of its own, so the key must already have been accepted. The names are resolved
// afresh; when the address lookup gives none this time, the key is recorded under the host name
// alone.
void add_host_key(const sshconf::HostKeyPolicy& policy, std::string_view host, std::uint16_t port,
                  const ServerHostKey& key, const HostKeyCheckEnv& env) {
    if (policy.user_known_hosts_files.empty()) return;
    const HostKeyNames names = host_key_names(policy, host, port, env.resolver);
    std::vector<std::string> all{names.host_name};
    if (names.address_name) all.push_back(*names.address_name);
    const std::string text = kh::format_known_hosts_lines(all, key.key_type, view(key.key_blob),
                                                          policy.hash_known_hosts, kh::system_random());
    // Only the first user file is written, although the check reads all of them.
    const std::string& path = policy.user_known_hosts_files.front();
    std::string joined;
    // The names joined by commas, as in "a,b", serve only the log message below.
    for (const auto& n : all) joined += (joined.empty() ? "" : ",") + n;
    if (auto written = kh::append_known_hosts_line(path, text); !written) {
        QLOG_WARN(kHostKeysLogTarget, "Could not add the host key to {}: {}", path, written.error().message);
        return;
    }
    QLOG_INFO(kHostKeysLogTarget, "Added the host key of {} to {}", joined, path);
}

}  // namespace quorv::ssh::hostkeys
