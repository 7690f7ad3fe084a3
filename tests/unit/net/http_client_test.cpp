#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "net/http_client.hpp"
#include "support/temp_home.hpp"
#include "tls_peer.hpp"

namespace quorv::net {
namespace {

class HttpsRoundTrip : public ::testing::Test {
  protected:
    // Must stay declared before pki, whose initializer calls home.root(). Members are destroyed in
    // reverse order, so the directory also outlives the PKI made in it.
    quorv::test::TempHome home;
    quorv::test::TestPki pki{home.root()};
};

// The names listed by s_server -www under "Ciphers common between both SSL end points".
std::vector<std::string> shared_ciphers(const std::string& page) {
    auto start = page.find("Ciphers common between both SSL end points:\n");
    // The search begins at start, so an earlier mention of the same words cannot end the list too
    // soon.
    auto end = page.find("Signature Algorithms", start);
    // 44 is the length of the heading with its newline. With start at 100 and end at 400, the list
    // is the 256 characters from position 144. Changing the heading text above means changing both
    // 44s.
    std::istringstream in(page.substr(start + 44, end - start - 44));
    std::vector<std::string> names;
    // Extraction splits on any run of whitespace, so the page's column padding and line breaks
    // don't matter.
    for (std::string name; in >> name;) names.push_back(name);
    return names;
}

TEST_F(HttpsRoundTrip, GetWithTheStandardTlsSettings) {
    quorv::test::TlsPeer peer(pki, home.root(), {});
    ASSERT_TRUE(peer.ok()) << peer.output();
    // Without the test CA the certificate check would fail, as in UntrustedCertificateIsRefused.
    auto client = HttpClient::build({.timeout = std::chrono::seconds(30), .extra_ca_file = pki.ca_cert});
    ASSERT_TRUE(client.ok()) << client.message();

    HttpRequest request;
    request.url = peer.url();
    request.headers = {{"X-Probe", "1"}};
    auto response = client->send(request);
    ASSERT_TRUE(response.ok()) << response.message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("content-type"), "text/html");
    const std::string& page = response->body;
    EXPECT_NE(page.find("New, TLSv1.3, Cipher is TLS_AES_256_GCM_SHA384"), std::string::npos) << page;
    // The newline in the expected text makes this the complete list: a further group after
    // secp384r1 would fail the check.
    EXPECT_NE(page.find("Supported groups: x25519:secp256r1:secp384r1\n"), std::string::npos) << page;
    // Comparing vectors pins the order as well as the set, so a suite that is added, dropped or
    // moved fails here.
    EXPECT_EQ(
        shared_ciphers(page),
        (std::vector<std::string>{
            "TLS_AES_256_GCM_SHA384", "TLS_AES_128_GCM_SHA256", "TLS_CHACHA20_POLY1305_SHA256",
            "ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-CHACHA20-POLY1305",
            "ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-CHACHA20-POLY1305"}));
}

TEST_F(HttpsRoundTrip, UntrustedCertificateIsRefused) {
    quorv::test::TlsPeer peer(pki, home.root(), {});
    ASSERT_TRUE(peer.ok()) << peer.output();
    // The default client was not given the test CA, so the same kind of peer that answers in the
    // test above is refused here.
    auto response = default_http_client().get(peer.url());
    ASSERT_FALSE(response.ok());
    EXPECT_TRUE(
        response.message().starts_with("The certificate of " + peer.url() + " could not be verified: "))
        << response.message();
}

TEST_F(HttpsRoundTrip, ServerWithoutACommonSuiteFailsTheHandshake) {
    // The peer is held to TLS 1.3 with a single CCM suite. That suite is not in the list the first
    // test expects, so the two sides have nothing in common.
    quorv::test::TlsPeer peer(pki, home.root(), {"-tls1_3", "-ciphersuites", "TLS_AES_128_CCM_SHA256"});
    ASSERT_TRUE(peer.ok()) << peer.output();
    auto client = HttpClient::build({.timeout = std::nullopt, .extra_ca_file = pki.ca_cert});
    ASSERT_TRUE(client.ok());
    auto response = client->get(peer.url());
    ASSERT_FALSE(response.ok());
    EXPECT_TRUE(response.message().starts_with("The secure connection to " + peer.url() +
                                               " could not be established: "))
        << response.message();
}

// The HTTPS and HTTP servers of redirect_server.py, run with the test PKI's certificate.
class RedirectServers {
  public:
    // Waits until the child has printed its ports or closed its output, so the servers can be used
    // once ok() is true. If the pipe cannot be made, the ports stay 0 and ok() is false.
    RedirectServers(const quorv::test::TestPki& pki, const std::filesystem::path& dir) : hits_(dir / "hits") {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        // The child's standard output becomes the pipe. execlp returns only on failure, and _exit
        // then ends the child without running the test program's exit handlers.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execlp("python3", "python3", QUORV_REDIRECT_SERVER, pki.server_cert.c_str(),
                     pki.server_key.c_str(), hits_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // Reading ends at the first newline or at end of file. The parent has to close its own
        // write end first, or a child that died early would never produce that end of file and the
        // loop would hang.
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) line += c;
        ::close(out[0]);
        // "PORTS 4431 8081" sets 4431 for https and 8081 for http. An empty or different line
        // matches nothing and leaves both at 0.
        std::sscanf(line.c_str(), "PORTS %d %d", &https_port_, &http_port_);
    }
    ~RedirectServers() {
        // The check matters because pid_ is -1 when no child was started, and kill with -1 signals
        // every process the user may signal. waitpid then reaps the child so no zombie remains.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return https_port_ > 0 && http_port_ > 0; }
    std::string https(std::string_view path) const {
        return "https://127.0.0.1:" + std::to_string(https_port_) + std::string(path);
    }
    std::string http(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(http_port_) + std::string(path);
    }
    std::string hits() const { return quorv::test::read_file(hits_); }

  private:
    std::filesystem::path hits_;
    pid_t pid_ = -1;
    int https_port_ = 0, http_port_ = 0;
};

TEST_F(HttpsRoundTrip, RedirectsNeverLeaveHttpsForPlainHttp) {
    RedirectServers servers(pki, home.root());
    ASSERT_TRUE(servers.ok());
    auto client = HttpClient::build({.timeout = std::chrono::seconds(30), .extra_ca_file = pki.ca_cert});
    ASSERT_TRUE(client.ok());

    // body is compared only when ok is true; the refused cases leave it empty.
    struct Case {
        std::string url;
        bool ok;
        std::string body;
    };
    const Case cases[] = {
        {servers.https("/to-http"), false, ""},
        {servers.http("/via-https"), false, ""},  // http → https → http: the second hop is a downgrade
        {servers.https("/to-https"), true, "landed over https"},
        {servers.https("/relative"), true, "landed over https"},
        {servers.http("/to-https"), true, "landed over https"},  // upgrading is fine
    };
    for (const auto& c : cases) {
        auto response = client->get(c.url);
        // An ASSERT, because the checks below read either the response or the message, depending
        // on this outcome.
        ASSERT_EQ(response.ok(), c.ok)
            << c.url << ": " << (response.ok() ? response->body : response.message());
        if (c.ok) {
            EXPECT_EQ(response->status, 200) << c.url;
            EXPECT_EQ(response->body, c.body) << c.url;
        } else {
            // The message names the URL first asked for, even when the downgrade comes at a later
            // hop.
            EXPECT_TRUE(response.message().starts_with("The request to " + c.url +
                                                       " was redirected from https to plain http ("))
                << response.message();
        }
    }
    // The plain server was never asked for the page.
    EXPECT_EQ(servers.hits().find("http /landed"), std::string::npos) << servers.hits();
}

// A body can be kept only in part while all of it is received and counted.
TEST_F(HttpsRoundTrip, ABodyLimitKeepsThePrefixAndCountsTheRest) {
    RedirectServers servers(pki, home.root());
    ASSERT_TRUE(servers.ok());
    auto client = HttpClient::build({.timeout = std::chrono::seconds(30), .extra_ca_file = pki.ca_cert});
    ASSERT_TRUE(client.ok());
    // The limits cover nothing kept, a cut after 6 bytes, exactly the 17 bytes of the body, and
    // more than there is.
    for (const auto& [limit, kept] : std::vector<std::pair<std::size_t, std::string>>{
             {0, ""}, {6, "landed"}, {17, "landed over https"}, {1000, "landed over https"}}) {
        HttpRequest request;
        request.url = servers.https("/to-https");
        request.body_limit = limit;
        auto response = client->send(request);
        ASSERT_TRUE(response.ok()) << response.message();
        EXPECT_EQ(response->body, kept) << limit;
        // The length stays 17 even with limit 0, so comparing it with body.size() shows whether
        // the body was cut.
        EXPECT_EQ(response->body_length, 17u) << limit;
    }
}

// A failed request says whether the final response's header had arrived, and its status.
TEST_F(HttpsRoundTrip, AFailureTellsHowFarTheResponseCame) {
    RedirectServers servers(pki, home.root());
    ASSERT_TRUE(servers.ok());
    auto client = HttpClient::build({.timeout = std::chrono::seconds(30), .extra_ca_file = pki.ca_cert});
    ASSERT_TRUE(client.ok());
    // The status expected is that of the last response whose header arrived at the end of the
    // redirects: /to-broken gives 200, not the redirect's code. It is 0 when no such header came.
    const std::pair<std::string, long> cases[] = {
        {servers.https("/broken"), 200},  {servers.https("/to-broken"), 200}, {servers.https("/gone"), 404},
        {servers.https("/to-closed"), 0},  // the redirect's status is not the answer
        {"https://127.0.0.1:1/", 0},
    };
    for (const auto& [url, status] : cases) {
        HttpRequest request;
        request.url = url;
        // No case expects -1, so a send that left failure untouched would not pass, not even where
        // 0 is expected.
        HttpFailure failure{.status = -1};
        auto response = client->send(request, failure);
        ASSERT_FALSE(response.ok()) << url;
        EXPECT_EQ(failure.status, status) << url << ": " << response.message();
    }
}

// Port 0, left by the zeroed address, lets the kernel pick a free port, and getsockname reads back
// which one it chose.
int unused_local_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    ::close(fd);  // nothing listens there now
    // Thrown only after the close, so the descriptor is not leaked. A failed socket call ends here
    // too, because bind then fails.
    if (!bound) throw std::runtime_error("no free local port");
    return ntohs(addr.sin_port);
}

// Compares the whole sentence, so any extra detail added to the message fails the test.
TEST(HttpClientErrors, RefusedConnectionIsOneClearSentence) {
    std::string url = "http://127.0.0.1:" + std::to_string(unused_local_port()) + "/";
    auto response = default_http_client().get(url);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.message(), "Could not connect to " + url + ": the connection was refused.");
}

// The CA file is checked when the client is built, so a bad path shows up before any request is
// sent.
TEST(HttpClientErrors, UnreadableCaFileFailsTheBuild) {
    auto client = HttpClient::build({.timeout = std::nullopt, .extra_ca_file = "/nonexistent/ca.pem"});
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.message(), "Cannot read the certificate file /nonexistent/ca.pem.");
}

}  // namespace
}  // namespace quorv::net
