/*
 * Maps a configuration keyword to the constant table of words or algorithm names that its line may
 * use. Two switches select the table, and an empty span tells the caller that the keyword does not
 * belong to that family, which the keyword dispatcher uses to choose a grammar. The tables are
 * immutable and have static storage, so the returned spans stay valid for the whole run and the
 * lookups can be made in any order. In a choice table the first word of a pair is what the line
 * says and the second is what gets stored.
 */
#include "ssh/sshconf/config_grammar_tables.hpp"

#include <array>

namespace quorv::ssh::sshconf {

namespace {

using namespace std::string_view_literals;

// Four spellings fold into two stored values, so code that reads such an option has to compare
// with "yes" and "no" only.
constexpr std::array flag_words = {ChoiceWord{"true", "yes"}, ChoiceWord{"false", "no"},
                                   ChoiceWord{"yes", "yes"}, ChoiceWord{"no", "no"}};
// No yes/no forms here: each word is stored as itself.
constexpr std::array address_family = {ChoiceWord{"inet", "inet"}, ChoiceWord{"inet6", "inet6"},
                                       ChoiceWord{"any", "any"}};
// The flag words plus "always", which keeps its own stored value so that it can be told from
// "yes".
constexpr std::array canonicalize_hostname = {ChoiceWord{"true", "yes"}, ChoiceWord{"false", "no"},
                                              ChoiceWord{"yes", "yes"}, ChoiceWord{"no", "no"},
                                              ChoiceWord{"always", "always"}};
// Kept apart from flag_words because "true" and "false" have no entry here; sharing that table
// would accept more words than this one does.
constexpr std::array compression = {ChoiceWord{"yes", "yes"}, ChoiceWord{"no", "no"}};
// "auto", "ask" and "autoask" remain three distinct stored values; only the true/false spellings
// are folded.
constexpr std::array control_master = {ChoiceWord{"true", "yes"},       ChoiceWord{"yes", "yes"},
                                       ChoiceWord{"false", "no"},       ChoiceWord{"no", "no"},
                                       ChoiceWord{"auto", "auto"},      ChoiceWord{"ask", "ask"},
                                       ChoiceWord{"autoask", "autoask"}};
// "unbound" and "host-bound" are stored as written and not folded into "yes", so a test for
// enabled authentication has to consider three values.
constexpr std::array pubkey_authentication = {
    ChoiceWord{"true", "yes"}, ChoiceWord{"false", "no"},        ChoiceWord{"yes", "yes"},
    ChoiceWord{"no", "no"},    ChoiceWord{"unbound", "unbound"}, ChoiceWord{"host-bound", "host-bound"}};
// "force" and "auto" stay distinct from a plain "yes".
constexpr std::array request_tty = {ChoiceWord{"true", "yes"},    ChoiceWord{"yes", "yes"},
                                    ChoiceWord{"false", "no"},    ChoiceWord{"no", "no"},
                                    ChoiceWord{"force", "force"}, ChoiceWord{"auto", "auto"}};
// "none" is an ordinary choice here and is stored as such; it does not mean that the option is
// unset.
constexpr std::array session_type = {ChoiceWord{"none", "none"}, ChoiceWord{"subsystem", "subsystem"},
                                     ChoiceWord{"default", "default"}};
// "off" is one more spelling of "no", while "accept-new" and "ask" keep their own values.
constexpr std::array strict_host_key_checking = {ChoiceWord{"true", "yes"},
                                                 ChoiceWord{"false", "no"},
                                                 ChoiceWord{"yes", "yes"},
                                                 ChoiceWord{"no", "no"},
                                                 ChoiceWord{"ask", "ask"},
                                                 ChoiceWord{"off", "no"},
                                                 ChoiceWord{"accept-new", "accept-new"}};
// "transport" is stored as "yes", so the two cannot be told apart later; "all" stays separate.
constexpr std::array tcp_keep_alive = {ChoiceWord{"true", "yes"},      ChoiceWord{"false", "no"},
                                       ChoiceWord{"yes", "yes"},       ChoiceWord{"no", "no"},
                                       ChoiceWord{"transport", "yes"}, ChoiceWord{"all", "all"}};
// "yes" and "true" are stored as "point-to-point", so this option never holds the value "yes". A
// reader of it tests for "no" or for one of the two tunnel kinds.
constexpr std::array tunnel = {ChoiceWord{"ethernet", "ethernet"},
                               ChoiceWord{"point-to-point", "point-to-point"},
                               ChoiceWord{"true", "point-to-point"},
                               ChoiceWord{"yes", "point-to-point"},
                               ChoiceWord{"false", "no"},
                               ChoiceWord{"no", "no"}};
// The flag words plus "ask", for the keywords that can leave the decision to the user.
constexpr std::array yes_no_ask = {ChoiceWord{"true", "yes"}, ChoiceWord{"false", "no"},
                                   ChoiceWord{"yes", "yes"}, ChoiceWord{"no", "no"},
                                   ChoiceWord{"ask", "ask"}};
// "no-pq-kex" is stored as "no", so both words give the same setting.
constexpr std::array warn_weak_crypto = {ChoiceWord{"true", "yes"}, ChoiceWord{"false", "no"},
                                         ChoiceWord{"yes", "yes"}, ChoiceWord{"no", "no"},
                                         ChoiceWord{"no-pq-kex", "no"}};

// Names are compared exactly, so the plain and the certificate form of a key type each need an
// entry. The sv suffix matters: without it the array would deduce const char* elements and would
// not convert to the span of string_view that is returned.
constexpr std::array known_key_types = {
    "ssh-ed25519"sv,
    "ssh-ed25519-cert-v01@openssh.com"sv,
    "sk-ssh-ed25519@openssh.com"sv,
    "sk-ssh-ed25519-cert-v01@openssh.com"sv,
    "ecdsa-sha2-nistp256"sv,
    "ecdsa-sha2-nistp256-cert-v01@openssh.com"sv,
    "ecdsa-sha2-nistp384"sv,
    "ecdsa-sha2-nistp384-cert-v01@openssh.com"sv,
    "ecdsa-sha2-nistp521"sv,
    "ecdsa-sha2-nistp521-cert-v01@openssh.com"sv,
    "sk-ecdsa-sha2-nistp256@openssh.com"sv,
    "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com"sv,
    "webauthn-sk-ecdsa-sha2-nistp256@openssh.com"sv,
    "webauthn-sk-ecdsa-sha2-nistp256-cert-v01@openssh.com"sv,
    "ssh-rsa"sv,
    "ssh-rsa-cert-v01@openssh.com"sv,
    "rsa-sha2-256"sv,
    "rsa-sha2-256-cert-v01@openssh.com"sv,
    "rsa-sha2-512"sv,
    "rsa-sha2-512-cert-v01@openssh.com"sv,
    "ssh-dss"sv,
    "ssh-dss-cert-v01@openssh.com"sv,
};
constexpr std::array known_ca_signature_algorithms = {
    "ssh-ed25519"sv,
    "sk-ssh-ed25519@openssh.com"sv,
    "ecdsa-sha2-nistp256"sv,
    "ecdsa-sha2-nistp384"sv,
    "ecdsa-sha2-nistp521"sv,
    "sk-ecdsa-sha2-nistp256@openssh.com"sv,
    "webauthn-sk-ecdsa-sha2-nistp256@openssh.com"sv,
    "ssh-rsa"sv,
    "rsa-sha2-256"sv,
    "rsa-sha2-512"sv,
    "ssh-dss"sv,
};
constexpr std::array known_ciphers = {
    "3des-cbc"sv,
    "aes128-cbc"sv,
    "aes192-cbc"sv,
    "aes256-cbc"sv,
    "aes128-ctr"sv,
    "aes192-ctr"sv,
    "aes256-ctr"sv,
    "aes128-gcm@openssh.com"sv,
    "aes256-gcm@openssh.com"sv,
    "chacha20-poly1305@openssh.com"sv,
};
// The curve25519 and sntrup761 methods appear both with and without a domain suffix, because each
// spelling is a name in its own right under exact comparison.
constexpr std::array known_kex_algorithms = {
    "diffie-hellman-group1-sha1"sv,
    "diffie-hellman-group14-sha1"sv,
    "diffie-hellman-group14-sha256"sv,
    "diffie-hellman-group16-sha512"sv,
    "diffie-hellman-group18-sha512"sv,
    "diffie-hellman-group-exchange-sha1"sv,
    "diffie-hellman-group-exchange-sha256"sv,
    "ecdh-sha2-nistp256"sv,
    "ecdh-sha2-nistp384"sv,
    "ecdh-sha2-nistp521"sv,
    "curve25519-sha256"sv,
    "curve25519-sha256@libssh.org"sv,
    "sntrup761x25519-sha512"sv,
    "sntrup761x25519-sha512@openssh.com"sv,
    "mlkem768x25519-sha256"sv,
};
// The "-etm" variants are separate algorithms with separate entries. The umac names exist only
// with their suffix, whereas hmac-ripemd160 is listed both ways.
constexpr std::array known_macs = {
    "hmac-sha1"sv,
    "hmac-sha1-96"sv,
    "hmac-sha2-256"sv,
    "hmac-sha2-512"sv,
    "hmac-md5"sv,
    "hmac-md5-96"sv,
    "umac-64@openssh.com"sv,
    "umac-128@openssh.com"sv,
    "hmac-sha1-etm@openssh.com"sv,
    "hmac-sha1-96-etm@openssh.com"sv,
    "hmac-sha2-256-etm@openssh.com"sv,
    "hmac-sha2-512-etm@openssh.com"sv,
    "hmac-md5-etm@openssh.com"sv,
    "hmac-md5-96-etm@openssh.com"sv,
    "umac-64-etm@openssh.com"sv,
    "umac-128-etm@openssh.com"sv,
    "hmac-ripemd160"sv,
    "hmac-ripemd160@openssh.com"sv,
    "hmac-ripemd160-etm@openssh.com"sv,
};

}  // namespace

// Each table has at least one pair, which keeps an empty result unambiguous. Because of the
// default label, a keyword added to the enumeration without a case here compiles and is simply
// treated as no choice keyword.
std::span<const ChoiceWord> choice_words(Keyword keyword) {
    switch (keyword) {
        case Keyword::BatchMode:
        case Keyword::CanonicalizeFallbackLocal:
        case Keyword::CheckHostIP:
        case Keyword::ClearAllForwardings:
        case Keyword::EnableEscapeCommandline:
        case Keyword::EnableSSHKeysign:
        case Keyword::ExitOnForwardFailure:
        case Keyword::ForkAfterAuthentication:
        case Keyword::ForwardX11:
        case Keyword::ForwardX11Trusted:
        case Keyword::GatewayPorts:
        case Keyword::GSSAPIAuthentication:
        case Keyword::GSSAPIDelegateCredentials:
        case Keyword::HashKnownHosts:
        case Keyword::HostbasedAuthentication:
        case Keyword::IdentitiesOnly:
        case Keyword::KbdInteractiveAuthentication:
        case Keyword::NoHostAuthenticationForLocalhost:
        case Keyword::PasswordAuthentication:
        case Keyword::PermitLocalCommand:
        case Keyword::ProxyUseFdpass:
        case Keyword::StdinNull:
        case Keyword::StreamLocalBindUnlink:
        case Keyword::VisualHostKey:
        case Keyword::UseKeychain:
        case Keyword::GSSAPIKeyExchange:
        case Keyword::GSSAPIRenewalForcesRekey:
        case Keyword::GSSAPITrustDns:
            return flag_words;
        case Keyword::AddressFamily:
            return address_family;
        case Keyword::CanonicalizeHostname:
            return canonicalize_hostname;
        case Keyword::Compression:
            return compression;
        case Keyword::ControlMaster:
            return control_master;
        case Keyword::PubkeyAuthentication:
            return pubkey_authentication;
        case Keyword::RequestTTY:
            return request_tty;
        case Keyword::SessionType:
            return session_type;
        case Keyword::StrictHostKeyChecking:
            return strict_host_key_checking;
        case Keyword::TCPKeepAlive:
            return tcp_keep_alive;
        case Keyword::Tunnel:
            return tunnel;
        // Both keywords accept "ask" besides the flag words, so they cannot join the long group
        // above.
        case Keyword::UpdateHostKeys:
        case Keyword::VerifyHostKeyDNS:
            return yes_no_ask;
        case Keyword::WarnWeakCrypto:
            return warn_weak_crypto;
        default:
            // The empty span sends the dispatcher on to the next grammar; it is not an error.
            return {};
    }
}

// Called twice for an algorithm line, once to recognise the keyword and once to check its names,
// so both calls have to give the same table.
std::span<const std::string_view> known_algorithm_names(Keyword keyword) {
    switch (keyword) {
        // These three share one table, so a name added for one of them is accepted for the others
        // too.
        case Keyword::HostKeyAlgorithms:
        case Keyword::HostbasedAcceptedAlgorithms:
        case Keyword::PubkeyAcceptedAlgorithms:
            return known_key_types;
        case Keyword::CASignatureAlgorithms:
            return known_ca_signature_algorithms;
        case Keyword::Ciphers:
            return known_ciphers;
        case Keyword::KexAlgorithms:
            return known_kex_algorithms;
        case Keyword::MACs:
            return known_macs;
        // GSSAPIKexAlgorithms also lands here, since the dispatcher hands it to its own grammar
        // before asking for a table.
        default:
            return {};
    }
}

}  // namespace quorv::ssh::sshconf
