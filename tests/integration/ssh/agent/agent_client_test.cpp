// Our agent protocol client against OpenSSH's ssh-agent, and the bytes it sends.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <map>
#include <thread>

#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "ssh/agent/agent_client.hpp"
#include "ssh/agent/agent_shim.hpp"
#include "ssh/agent/key_blob.hpp"
#include "ssh/base/external_signer.hpp"
#include "support/skip_unless_ci.hpp"
#include "test_agent.hpp"

namespace quorv::ssh::agent::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Most significant byte first, as the agent protocol sends its numbers: 3600 is 0x00000E10 and
// becomes 00 00 0E 10.
Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}
// A part written as {1} is a vector holding the single byte 1, not a vector of one zero byte,
// because the braces select the initializer-list constructor. The tests use this for type and
// constraint bytes.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// An SSH string is its length in four bytes followed by the characters, with no terminator: "pub"
// becomes 00 00 00 03 and then p, u, b.
Bytes str(std::string_view s) {
    return cat({be32(static_cast<std::uint32_t>(s.size())), Bytes(s.begin(), s.end())});
}
// The left side is taken by value, so the caller's vector stays unchanged. Bytes added this way
// lie outside any length that the left side already encodes.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(AgentRequest, AddingAKeyCarriesItsConstraintsInOrder) {
    const Bytes key = cat({str("ssh-ed25519"), str("pub"), str("secret")});
    struct Case {
        const char* name;
        AddConstraints constraints;
        // Starts with the key's comment, which is empty here and so takes four zero bytes; the
        // constraints follow it.
        Bytes body_after_key;
        std::uint8_t type;
    };
    // A key without constraints uses type 17, and any constraint changes the type to 25. A
    // lifetime is the byte 1 and four bytes of seconds, confirmation is the byte 2 alone, and the
    // lifetime comes first when both are given.
    const Case cases[] = {
        {"plain", {}, be32(0), 17},
        {"confirm and an hour", {3600, true}, cat({be32(0), {1}, be32(0x00000E10), {2}}), 25},
        {"lifetime only", {1, false}, cat({be32(0), {1}, be32(1)}), 25},
        {"confirm only", {std::nullopt, true}, cat({be32(0), {2}}), 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body = cat({{c.type}, key, c.body_after_key});
        // The length prefix counts everything after itself. The key is 15 + 7 + 10 = 32 bytes, so
        // the plain request has a body of 1 + 32 + 4 = 37 and the one with both constraints 37 + 5
        // + 1 = 43.
        EXPECT_EQ(add_identity_request(key, c.constraints),
                  cat({be32(static_cast<std::uint32_t>(body.size())), body}));
    }
}

TEST(AgentRequest, TheSocketComesFromIdentityAgentOrTheEnvironment) {
    std::map<std::string, std::string> env{{"SSH_AUTH_SOCK", "/run/agent.sock"},
                                           {"OTHER_AGENT", "/tmp/other"}};
    // The lookup is passed in as a function, so the test does not depend on the environment it
    // runs in. It captures env by reference, which lets the clear() below take effect.
    auto getenv = [&](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    struct Case {
        std::optional<std::string> identity_agent;
        std::optional<std::string> expected;
    };
    // A name after "$" is looked up as a variable, "none" turns the agent off and a path is used
    // as it stands. An unset "$" variable gives no socket; it does not fall back to SSH_AUTH_SOCK.
    const Case cases[] = {
        {std::nullopt, "/run/agent.sock"},
        {"SSH_AUTH_SOCK", "/run/agent.sock"},
        {"none", std::nullopt},
        {"$OTHER_AGENT", "/tmp/other"},
        {"$UNSET_AGENT", std::nullopt},
        {"/home/u/agent", "/home/u/agent"},
        {"", "/run/agent.sock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identity_agent.value_or("(absent)"));
        EXPECT_EQ(agent_socket_path(c.identity_agent, getenv), c.expected);
    }
    env.clear();
    EXPECT_EQ(agent_socket_path(std::nullopt, getenv), std::nullopt);
}

// A publickey login request as libssh builds the data it has signed.
Bytes login_request(std::string_view algorithm, std::string_view method = "publickey") {
    // The order is that of the data SSH signs for a publickey login: session identifier, message
    // number 50, user, service, method, a true byte saying that a signature is included, algorithm
    // and key blob.
    return cat({str(std::string(32, 'x')),
                {50},
                str("user"),
                str("ssh-connection"),
                str(method),
                {1},
                str(algorithm),
                str("blob")});
}

TEST(AgentRequest, RsaFlagsFollowTheAlgorithmTheLoginRequestNames) {
    const Bytes rsa = cat({str("ssh-rsa"), str("e"), str("n")});
    const Bytes rsa_cert = cat({str("ssh-rsa-cert-v01@openssh.com"), str("nonce")});
    const Bytes ed = cat({str("ssh-ed25519"), str("k")});
    struct Case {
        const char* name;
        Bytes blob;
        Bytes data;
        std::optional<std::uint32_t> expected;
    };
    // The same RSA blob gives three different results, so the hash must come from the algorithm in
    // the signed data and not from the key. Zero and nullopt differ: zero is the valid answer for
    // SHA-1, while nullopt means that the key is not RSA or the data is not a publickey login
    // request.
    const Case cases[] = {
        {"sha2-256", rsa, login_request("rsa-sha2-256"), kAgentSignRsaSha256},
        {"sha2-512", rsa, login_request("rsa-sha2-512"), kAgentSignRsaSha512},
        {"sha1", rsa, login_request("ssh-rsa"), 0u},
        {"certificate sha2-256", rsa_cert, login_request("rsa-sha2-256-cert-v01@openssh.com"),
         kAgentSignRsaSha256},
        {"not RSA", ed, login_request("ssh-ed25519"), std::nullopt},
        {"not a login request", rsa, str("some other data"), std::nullopt},
        {"host-based", rsa, login_request("rsa-sha2-256", "hostbased"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rsa_flags_for_request(c.blob, c.data), c.expected);
    }
}

TEST(AgentRequest, ACertificateIsNamedByTheKeyItCertifies) {
    EXPECT_EQ(blob_key_algorithm(str("ssh-ed25519")), "ssh-ed25519");
    EXPECT_EQ(blob_key_algorithm(str("ssh-rsa-cert-v01@openssh.com")), "ssh-rsa");
    EXPECT_EQ(blob_key_algorithm(str("ecdsa-sha2-nistp256-cert-v01@openssh.com")), "ecdsa-sha2-nistp256");
    // The plain name of a security key type keeps its "@openssh.com", so only "-cert-v01" is
    // dropped here, whereas the two names above lose the whole suffix.
    EXPECT_EQ(blob_key_algorithm(str("sk-ssh-ed25519-cert-v01@openssh.com")), "sk-ssh-ed25519@openssh.com");
    // Two bytes are too few even for the four-byte length, which gives an empty name and no read
    // past the end.
    EXPECT_EQ(blob_key_algorithm(Bytes{0, 0}), "");
}

class AgentClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testpeers::run({"ssh-agent", "-h"}).status == -1)
            QUORV_SKIP_UNLESS_CI("ssh-agent is not installed");
    }
    testpeers::TempDir dir_;
};

TEST_F(AgentClientTest, ListsTheAgentsKeysInItsOrderWithComments) {
    TestAgent agent(dir_.path());
    auto client = AgentClient::connect(agent.socket().string());
    ASSERT_TRUE(client) << client.message();
    // An agent without keys is a success with an empty list, not an error.
    auto none = client->request_identities();
    ASSERT_TRUE(none) << none.message();
    EXPECT_TRUE(none->empty());

    auto ed = testpeers::make_key(dir_.path(), "first", "ed25519");
    auto ec = testpeers::make_key(dir_.path(), "second", "ecdsa");
    // The keys are listed in the order they were added, which the index checks below depend on.
    agent.add(ed.private_key);
    agent.add(ec.private_key);
    auto listed = client->request_identities();  // the same connection, a second request
    ASSERT_TRUE(listed) << listed.message();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].key_blob, blob_of(ed.public_line));
    EXPECT_EQ((*listed)[1].key_blob, blob_of(ec.public_line));
    EXPECT_NE((*listed)[0].comment.find("first"), std::string::npos);
}

TEST_F(AgentClientTest, SignsWithAHeldKeyAndSaysWhenItCannot) {
    TestAgent agent(dir_.path());
    auto rsa = testpeers::make_key(dir_.path(), "rsa", "rsa");
    auto stranger = testpeers::make_key(dir_.path(), "stranger", "ed25519");
    agent.add(rsa.private_key);
    auto client = AgentClient::connect(agent.socket().string());
    ASSERT_TRUE(client) << client.message();
    const Bytes data{1, 2, 3};
    struct Case {
        std::uint32_t flags;
        const char* algorithm;
    };
    // The key's own type is "ssh-rsa" in all three cases; only the flags choose the hash. With 0
    // the agent signs using SHA-1, whose signature carries the name "ssh-rsa".
    for (auto c : {Case{0, "ssh-rsa"}, Case{kAgentSignRsaSha256, "rsa-sha2-256"},
                   Case{kAgentSignRsaSha512, "rsa-sha2-512"}}) {
        SCOPED_TRACE(c.algorithm);
        auto signature = client->sign(blob_of(rsa.public_line), data, c.flags);
        ASSERT_TRUE(signature) << signature.message();
        // A signature blob begins with its algorithm as an SSH string, just as a key blob does, so
        // the same function can read it.
        EXPECT_EQ(blob_key_type(*signature), c.algorithm);
    }
    // This key was never added to the agent, so the refusal concerns the key; the same connection
    // has just signed three times.
    auto refused = client->sign(blob_of(stranger.public_line), data, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "the SSH agent refused to sign with this key");
}

TEST_F(AgentClientTest, ConnectingToNoAgentSaysWhere) {
    auto client = AgentClient::connect((dir_.path() / "absent.sock").string());
    ASSERT_FALSE(client);
    EXPECT_NE(
        client.message().find("cannot connect to the SSH agent at " + (dir_.path() / "absent.sock").string()),
        std::string::npos)
        << client.message();
}

TEST_F(AgentClientTest, AStalledAgentWithAFullQueueIsRefusedAtOnce) {
    // An agent that listens but never accepts: once its queue is full, connecting must answer
    // rather than hold the connection's thread.
    const std::string path = (dir_.path() / "stalled.sock").string();
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed above, so the path copied without its terminator is still followed by
    // a zero byte.
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    // Holds the connected sockets open until the test ends; closing them early would defeat the
    // purpose of filling the queue.
    std::vector<UniqueFd> queued;
    for (int i = 0; i < 64; ++i) {
        // Non-blocking, so that the connect which finds the queue full fails and ends the loop,
        // where a blocking one would wait here. 64 is only an upper bound on the attempts.
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) break;
        queued.push_back(std::move(fd));
    }
    // The connect runs on its own thread so that this one can stop waiting after 30 s.
    auto connecting = std::async(std::launch::async, [&] { return AgentClient::connect(path); });
    const bool answered = connecting.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The future of std::async waits for its task when it is destroyed, so a failing ASSERT below
    // would hang on a connect that is still blocked. The listener therefore has to be closed
    // first.
    if (!answered) listener = UniqueFd();  // lets a blocked connect end, so the test can finish
    ASSERT_TRUE(answered) << "connecting to a stalled agent blocked";
    auto client = connecting.get();
    ASSERT_FALSE(client);
    EXPECT_NE(client.message().find("cannot connect to the SSH agent at " + path), std::string::npos)
        << client.message();
}

TEST_F(AgentClientTest, AnAgentThatNeverAnswersRunsOutOfTime) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The other end stays open but unread. If it were closed, the client would see the end of the
    // connection and not a timeout.
    UniqueFd silent(pair[1]);
    AgentClient client{UniqueFd(pair[0])};
    // A complete request: a length of 1 and then the type byte it counts.
    const std::uint8_t body[] = {0, 0, 0, 1, kRequestIdentities};
    auto answer = client.exchange(body, std::chrono::milliseconds(100));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.message(), "the SSH agent did not answer in time");
}

TEST_F(AgentClientTest, AnOversizedAnswerIsRefused) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    UniqueFd peer(pair[1]);
    AgentClient client{UniqueFd(pair[0])};
    // The length 0x7fffffff is 2147483647, but only one byte of the body is sent. The error must
    // therefore come from the length alone, before the client tries to wait for the rest or make
    // room for it.
    const std::uint8_t huge[] = {0x7f, 0xff, 0xff, 0xff, 12};
    // The answer is sent before the request; it waits in the socket's buffer until the client
    // reads.
    ASSERT_EQ(::send(peer.get(), huge, sizeof huge, 0), static_cast<ssize_t>(sizeof huge));
    auto listed = client.request_identities();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.message(), "the SSH agent sent an answer of 2147483647 bytes");
}

// The in-process agent spoken to directly, as libssh speaks to it.
class FixedSigner : public ExternalSigner {
  public:
    std::vector<std::uint8_t> key_blob() const override { return str("ssh-ed25519") + Bytes{}; }
    std::string comment() const override { return "token key"; }
    Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> data, std::uint32_t flags) override {
        // Recorded before the failure check, so a changed value shows that the signer was reached
        // even when it then fails. The tests use 99 as the mark for not reached.
        seen_flags = flags;
        if (fail) return make_error("The token was removed.");
        // The signature simply repeats the data after the algorithm name, so the test can state
        // the expected bytes exactly.
        return cat({str("ssh-ed25519"), str(std::string(data.begin(), data.end()))});
    }
    bool fail = false;
    std::uint32_t seen_flags = 99;
};

TEST(InProcessAgent, ListsOnlyItsSignerAndSignsOnlyForIt) {
    FixedSigner signer;
    auto shim = AgentShim::start(signer);
    ASSERT_TRUE(shim) << shim.message();
    // The client owns and closes the descriptor it is given. A duplicate leaves the shim's own end
    // open and avoids closing one descriptor twice.
    AgentClient libssh_side{UniqueFd(::dup((*shim)->libssh_end()))};

    auto listed = libssh_side.request_identities();
    ASSERT_TRUE(listed) << listed.message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].key_blob, signer.key_blob());
    EXPECT_EQ((*listed)[0].comment, "token key");

    const Bytes data{'a', 'b'};
    auto signature = libssh_side.sign(signer.key_blob(), data, 0);
    ASSERT_TRUE(signature) << signature.message();
    EXPECT_EQ(*signature, cat({str("ssh-ed25519"), str("ab")}));
    EXPECT_EQ((*shim)->signatures(), 1);

    // The successful signature above set this to 0, so the mark is put back before the next check.
    signer.seen_flags = 99;
    // The foreign blob is the signer's own with one more byte, 16 bytes against 15. It is refused
    // although the algorithm name at its start is the same, so the whole blob has to match.
    auto foreign = libssh_side.sign(str("ssh-ed25519") + Bytes{1}, data, 0);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(signer.seen_flags, 99u);  // never reached the signer

    signer.fail = true;
    auto failed = libssh_side.sign(signer.key_blob(), data, 0);
    ASSERT_FALSE(failed);
    // A failure answer in the agent protocol carries no text, so the signer's reason reaches the
    // caller through last_error().
    EXPECT_EQ((*shim)->last_error(), "The token was removed.");

    // Requests it does not serve (adding keys, locking) are refused, and it keeps serving.
    const Bytes lock = cat({be32(9), {22}, str("pass")});
    auto answer = libssh_side.exchange(lock, std::chrono::seconds(5));
    ASSERT_TRUE(answer) << answer.message();
    // The refusal is an ordinary answer of one type byte, so the exchange itself counts as a
    // success.
    EXPECT_EQ(*answer, Bytes{kAgentFailure});
    EXPECT_TRUE(libssh_side.request_identities());
}

TEST(InProcessAgent, StopsAtOnceWhenDropped) {
    FixedSigner signer;
    auto shim = AgentShim::start(signer);
    ASSERT_TRUE(shim) << shim.message();
    AgentClient libssh_side{UniqueFd(::dup((*shim)->libssh_end()))};
    auto started = std::chrono::steady_clock::now();
    // This resets the owning pointer inside the result, which destroys the shim. The client still
    // holds its duplicate open, so stopping must not depend on the client closing its end.
    shim->reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // With the agent gone, the request has to come back as an error.
    auto after = libssh_side.request_identities();
    EXPECT_FALSE(after);
}

}  // namespace
}  // namespace quorv::ssh::agent::test
