// The OpenSSH client keywords Quorv reads, in the order of its keyword table. A keyword's position
// is its stable id: resolved configurations are keyed by it and reports refer to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorv::ssh::sshconf {

// clang-format off
// X(name): one entry per keyword, spelled as the table spells it (note `Hostname`).
#define QUORV_SSH_KEYWORDS(X)                                                                                     \
    X(Host) X(Match) X(Include) X(AddKeysToAgent) X(AddressFamily) X(BatchMode) X(BindAddress) X(BindInterface)   \
    X(CanonicalDomains) X(CanonicalizeFallbackLocal) X(CanonicalizeHostname) X(CanonicalizeMaxDots)               \
    X(CanonicalizePermittedCNAMEs) X(CASignatureAlgorithms) X(CertificateFile) X(ChannelTimeout) X(CheckHostIP)   \
    X(Ciphers) X(ClearAllForwardings) X(Compression) X(ConnectionAttempts) X(ConnectTimeout) X(ControlMaster)     \
    X(ControlPath) X(ControlPersist) X(DynamicForward) X(EnableEscapeCommandline) X(EnableSSHKeysign)             \
    X(EscapeChar) X(ExitOnForwardFailure) X(FingerprintHash) X(ForkAfterAuthentication) X(ForwardAgent)           \
    X(ForwardX11) X(ForwardX11Timeout) X(ForwardX11Trusted) X(GatewayPorts) X(GlobalKnownHostsFile)               \
    X(GSSAPIAuthentication) X(GSSAPIDelegateCredentials) X(HashKnownHosts) X(HostbasedAcceptedAlgorithms)         \
    X(HostbasedAuthentication) X(HostKeyAlgorithms) X(HostKeyAlias) X(Hostname) X(IdentitiesOnly)                 \
    X(IdentityAgent) X(IdentityFile) X(IgnoreUnknown) X(IPQoS) X(KbdInteractiveAuthentication)                    \
    X(KbdInteractiveDevices) X(KexAlgorithms) X(KnownHostsCommand) X(LocalCommand) X(LocalForward) X(LogLevel)    \
    X(LogVerbose) X(MACs) X(NoHostAuthenticationForLocalhost) X(NumberOfPasswordPrompts)                          \
    X(ObscureKeystrokeTiming) X(PasswordAuthentication) X(PermitLocalCommand) X(PermitRemoteOpen)                 \
    X(PKCS11Provider) X(Port) X(PreferredAuthentications) X(ProxyCommand) X(ProxyJump) X(ProxyUseFdpass)          \
    X(PubkeyAcceptedAlgorithms) X(PubkeyAuthentication) X(RefuseConnection) X(RekeyLimit) X(RemoteCommand)        \
    X(RemoteForward) X(RequestTTY) X(RequiredRSASize) X(RevokedHostKeys) X(SecurityKeyProvider) X(SendEnv)        \
    X(ServerAliveCountMax) X(ServerAliveInterval) X(SessionType) X(SetEnv) X(StdinNull) X(StreamLocalBindMask)    \
    X(StreamLocalBindUnlink) X(StrictHostKeyChecking) X(SyslogFacility) X(TCPKeepAlive) X(Tag) X(Tunnel)          \
    X(TunnelDevice) X(UpdateHostKeys) X(User) X(UserKnownHostsFile) X(VerifyHostKeyDNS) X(VersionAddendum)        \
    X(VisualHostKey) X(WarnWeakCrypto) X(XAuthLocation) X(UseKeychain) X(GSSAPIKeyExchange)                       \
    X(GSSAPIClientIdentity) X(GSSAPIServerIdentity) X(GSSAPIRenewalForcesRekey) X(GSSAPITrustDns)                 \
    X(GSSAPIKexAlgorithms)
// clang-format on

enum class Keyword : std::uint8_t {
#define QUORV_SSH_KEYWORD_ENUM(name) name,
    QUORV_SSH_KEYWORDS(QUORV_SSH_KEYWORD_ENUM)
#undef QUORV_SSH_KEYWORD_ENUM
};

inline constexpr std::size_t keyword_count = static_cast<std::size_t>(Keyword::GSSAPIKexAlgorithms) + 1;

// The keyword as the table spells it ("KexAlgorithms"): used in weakening records and in the
// accepted-weakening texts ("KexAlgorithms diffie-hellman-group1-sha1").
std::string_view keyword_name(Keyword keyword);

// The keyword of a written name, compared ignoring ASCII case; none for a name not in the table.
std::optional<Keyword> find_keyword(std::string_view name);

}  // namespace quorv::ssh::sshconf
