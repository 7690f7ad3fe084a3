/*
 * Tests the client TLS contexts by real handshakes with an `openssl s_server` peer on the loopback
 * address. One helper sets the expected address on the connection itself and reports what was
 * negotiated; the other leaves name checking entirely to the context. The tests start a peer with
 * chosen server options or a chosen certificate name and compare the outcome of the handshake. The
 * last tests make no connection: they check an empty host name and the process-wide TLS defaults.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "net/tls.hpp"
#include "support/temp_home.hpp"
#include "tls_peer.hpp"

namespace quorv::net {
namespace {

// What a handshake settled on. The other fields keep their empty values unless ok is true; group
// is an OpenSSL NID such as NID_X25519.
struct Handshake {
    bool ok = false;
    std::string version, cipher;
    int group = 0;
};

// Connects to 127.0.0.1:port with a context from make_client_tls_context that also trusts `ca`.
Handshake handshake(int port, const std::filesystem::path& ca) {
    Handshake result;
    auto ctx = make_client_tls_context();
    if (!ctx.ok()) return result;
    // The result is not checked: a path that cannot be loaded just adds no trust, which
    // VerifiesThePeer uses to get an untrusted server certificate.
    X509_STORE_load_file(SSL_CTX_get_cert_store(ctx->get()), ca.c_str());
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return result;
    }
    SSL* ssl = SSL_new(ctx->get());
    // The context was made without a host, so the address to match against the certificate is set
    // on this connection, before the handshake that checks it.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    SSL_set_fd(ssl, fd);
    // SSL_connect() returns 1 only for a completed handshake; 0 and negative values both leave ok
    // false.
    if (SSL_connect(ssl) == 1) {
        result.ok = true;
        result.version = SSL_get_version(ssl);
        result.cipher = SSL_get_cipher_name(ssl);
        result.group = SSL_get_negotiated_group(ssl);
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
    return result;
}

// Shares one set of certificates among the suite's tests, as making them runs openssl several
// times. The files lie in the temporary home, so it is made first and released last.
class ClientTlsContext : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home_ = std::make_unique<quorv::test::TempHome>();
        pki_ = std::make_unique<quorv::test::TestPki>(home_->root());
    }
    static void TearDownTestSuite() {
        pki_.reset();
        home_.reset();
    }
    static inline std::unique_ptr<quorv::test::TempHome> home_;
    static inline std::unique_ptr<quorv::test::TestPki> pki_;
};

// One server setup and the result expected from it. version, cipher and group are compared only
// when ok is true, so refused cases leave them blank.
struct PeerCase {
    const char* name;
    std::vector<std::string> server_args;
    bool ok;
    const char* version;
    const char* cipher;
    int group;
};

TEST_F(ClientTlsContext, NegotiatesOnlyTheConfiguredSuitesGroupsAndVersions) {
    // Each refused case limits the server to something the client must not accept, so no common
    // choice is left and the handshake has to fail. In the P-384 case the server takes only that
    // group, which shows that the client can move on from X25519. The TLS 1.1 case lowers the
    // server's security level to 0 because OpenSSL 3 otherwise rules that version out on the
    // server's own side, and the refusal would say nothing about the client.
    const PeerCase cases[] = {
        {"defaults", {}, true, "TLSv1.3", "TLS_AES_256_GCM_SHA384", NID_X25519},
        {"server prefers P-384",
         {"-groups", "P-384"},
         true,
         "TLSv1.3",
         "TLS_AES_256_GCM_SHA384",
         NID_secp384r1},
        {"server offers only CCM", {"-tls1_3", "-ciphersuites", "TLS_AES_128_CCM_SHA256"}, false, "", "", 0},
        {"server offers only P-521", {"-tls1_3", "-groups", "P-521"}, false, "", "", 0},
        {"TLS 1.2 ChaCha20",
         {"-tls1_2", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"},
         true,
         "TLSv1.2",
         "ECDHE-ECDSA-CHACHA20-POLY1305",
         NID_X25519},
        {"TLS 1.2 CBC suite", {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-SHA384"}, false, "", "", 0},
        {"TLS 1.1", {"-tls1_1", "-cipher", "ALL@SECLEVEL=0"}, false, "", "", 0},
    };
    for (const auto& c : cases) {
        // The options are fixed when the server starts, so each case needs a peer of its own; it
        // ends with the loop pass.
        quorv::test::TlsPeer peer(*pki_, home_->root(), c.server_args);
        ASSERT_TRUE(peer.ok()) << c.name << ": " << peer.output();
        auto result = handshake(peer.port(), pki_->ca_cert);
        EXPECT_EQ(result.ok, c.ok) << c.name;
        if (!c.ok || !result.ok) continue;
        EXPECT_EQ(result.version, c.version) << c.name;
        EXPECT_EQ(result.cipher, c.cipher) << c.name;
        EXPECT_EQ(result.group, c.group) << c.name;
    }
}

TEST_F(ClientTlsContext, VerifiesThePeer) {
    quorv::test::TlsPeer peer(*pki_, home_->root(), {});
    ASSERT_TRUE(peer.ok()) << peer.output();
    // Without the test CA the server's certificate is not trusted.
    EXPECT_FALSE(handshake(peer.port(), "/nonexistent-ca.pem").ok);
}

// Handshakes with a peer whose certificate names only "quorv-peer.test", through a context
// that expects `host` (none: the context of make_client_tls_context() as it comes, no name set
// on the connection).
bool handshake_named(int port, const std::filesystem::path& ca, std::optional<std::string> host) {
    // Nothing is set on the SSL object later, so a name mismatch can be noticed only through what
    // the context itself carries.
    auto ctx = host ? make_client_tls_context(*host) : make_client_tls_context();
    if (!ctx.ok()) return false;
    X509_STORE_load_file(SSL_CTX_get_cert_store(ctx->get()), ca.c_str());
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        SSL* ssl = SSL_new(ctx->get());
        SSL_set_fd(ssl, fd);
        ok = SSL_connect(ssl) == 1;
        if (ok) SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::close(fd);
    return ok;
}

TEST(ClientTlsHostNames, CheckedByDefault) {
    quorv::test::TempHome home;
    quorv::test::TestPki pki(home.root(), "DNS:quorv-peer.test");
    // Declared last and so destroyed first: the server is stopped before the certificates and the
    // folder it uses go out of scope.
    quorv::test::TlsPeer peer(pki, home.root(), {});
    ASSERT_TRUE(peer.ok()) << peer.output();
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false},      // no name to check against: refused
        {"other.test", false},      // a trusted certificate for another name: refused
        {"127.0.0.1", false},       // the address it was reached at is not in it either
        {"quorv-peer.test", true},  // the right name: accepted
        {"QUORV-PEER.test", true},  // names compare without case
    };
    for (const auto& [host, ok] : cases)
        EXPECT_EQ(handshake_named(peer.port(), pki.ca_cert, host), ok) << host.value_or("(none)");
}

TEST(ClientTlsHostNames, AnEmptyNameIsRefusedWhenTheContextIsMade) {
    EXPECT_FALSE(make_client_tls_context("").ok());
}

TEST(TlsDefaults, TheFirstInstallationStays) {
    // The result is ignored because an earlier test in the same process may already have installed
    // the defaults. Either way they are in place afterwards, so the next call must be turned down
    // and its "P-521" must not show up in tls_defaults().
    install_tls_defaults();
    TlsSettings other = standard_tls_settings();
    other.groups = "P-521";
    EXPECT_FALSE(install_tls_defaults(other));
    EXPECT_EQ(tls_defaults().groups, "X25519:P-256:P-384");
    EXPECT_EQ(tls_defaults().tls13_suites,
              "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256");
}

}  // namespace
}  // namespace quorv::net
