// The DNS step against a real authoritative server (nsd on 127.0.0.1) through a validating
// libunbound resolver whose only configuration is the test's stub zones and trust anchor.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "log_capture.hpp"
#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "runtime/runtime.hpp"
#include "ssh/dnsfp/dnsfp.hpp"
#include "support/skip_unless_ci.hpp"
#include "zone_server.hpp"

namespace quorv::ssh::dnsfp::test {
namespace {

using testpeers::KeyPair;

// A match and its security are separate parts of a verdict: the same records give `matched` in
// both zones, and `secure` tells whether the answer was validated.
constexpr SshfpVerdict kSecureMatch{.found = SshfpFound::found, .matched = true, .secure = true};
constexpr SshfpVerdict kInsecureMatch{.found = SshfpFound::found, .matched = true, .secure = false};
constexpr SshfpVerdict kSecureNoMatch{.found = SshfpFound::found, .matched = false, .secure = true};
constexpr SshfpVerdict kNothing{.found = SshfpFound::none, .matched = false, .secure = false};

// Looks at `found` alone, so the tests make no claim about the other two fields of an unusable
// verdict.
bool unusable(const SshfpVerdict& v) {
    return v.found == SshfpFound::unusable;
}

// A UDP socket on 127.0.0.1 that receives queries and never answers them.
class SilentServer {
  public:
    // The port stays zero in the address, so the kernel picks a free one, and getsockname then
    // writes it back into addr. Being bound matters: queries to a closed port could be refused at
    // once, while here the resolver sees plain silence.
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot bind a UDP socket");
        // The address holds the port in network byte order, and callers need it as an ordinary
        // number.
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class DnsLookup : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Keeps the reason for SetUp to act on. No keys or server exist after this return.
        if (const auto reason = dns_peer_skip_reason(); !reason.empty()) {
            skip_ = reason;
            return;
        }
        keys_dir_ = std::make_unique<testpeers::TempDir>("quorv-sshfp-keys");
        ed_ = testpeers::make_key(keys_dir_->path(), "host_ed25519", "ed25519", "");
        rsa_ = testpeers::make_key(keys_dir_->path(), "host_rsa", "rsa", "");
        ecdsa_ = testpeers::make_key(keys_dir_->path(), "host_ecdsa", "ecdsa", "");
        other_ = testpeers::make_key(keys_dir_->path(), "other_ed25519", "ed25519", "");

        // Each key contributes two records, so the three keys give the host six. The lookup tests
        // count on that number.
        const std::string host_records =
            sshfp_lines("host", ed_) + sshfp_lines("host", rsa_) + sshfp_lines("host", ecdsa_);
        // The published fingerprints of the host, with one record of fingerprint type 3 beside them.
        const std::string spoiled =
            sshfp_lines("spoiled", ed_) + "spoiled IN SSHFP 4 3 " + std::string(64, 'a') + "\n";
        // The signed zone gets every record, the unsigned one just those of the host. Names
        // without a final dot are relative to their zone, so "alias" points to the host within the
        // signed zone.
        const std::string signed_records = host_records + sshfp_lines("other", other_) + spoiled +
                                           "nosshfp IN A 127.0.0.1\n" + "alias IN CNAME host\n";
        server_ = ZoneServer::start(signed_records, host_records);
    }
    static void TearDownTestSuite() {
        server_.reset();
        keys_dir_.reset();
    }
    void SetUp() override {
        if (!skip_.empty()) QUORV_SKIP_UNLESS_CI(skip_);
        // Empties the captured log, so a test does not find messages left by the one before it.
        take_log();
    }

    // Runs the whole check as a connection would: the key's encoded form and a lookup bound to
    // `config` go in, a verdict comes out. Each call has a runtime of its own, so no state of it
    // carries over.
    static SshfpVerdict check(const std::string& host, const KeyPair& key, const ResolverConfig& config) {
        runtime::Runtime rt(2, 2);
        return rt.block_on(dns_fingerprint_check(host, key_blob(key), unbound_lookup(config)));
    }
    // The result ends with the zone's final dot and is thus fully qualified; one test strips that
    // dot on purpose.
    static std::string signed_name(const std::string& label) { return label + "." + ZoneServer::kSignedZone; }
    static std::string plain_name(const std::string& label) {
        return label + "." + ZoneServer::kUnsignedZone;
    }

    static inline std::string skip_;
    static inline std::unique_ptr<testpeers::TempDir> keys_dir_;
    static inline KeyPair ed_, rsa_, ecdsa_, other_;
    static inline std::unique_ptr<ZoneServer> server_;
};

TEST_F(DnsLookup, ASignedZoneWithTheHostsRecordsIsASecureMatchForEachKeyType) {
    const auto config = server_->resolver_config();
    for (const KeyPair* key : {&ed_, &rsa_, &ecdsa_}) {
        SCOPED_TRACE(key->public_key.filename().string());
        EXPECT_EQ(check(signed_name("host"), *key, config), kSecureMatch);
    }
    // Six is the count of all published records, whichever key is being checked: three keys with
    // two each.
    EXPECT_NE(take_log().find("VerifyHostKeyDNS: found 6 secure fingerprints in DNS"), std::string::npos);
    // The name without its final dot, and through a signed alias, are looked up the same way.
    std::string no_dot = signed_name("host");
    no_dot.pop_back();
    EXPECT_EQ(check(no_dot, ed_, config), kSecureMatch);
    // A secure verdict here means the alias record was validated as well as the records it leads
    // to.
    EXPECT_EQ(check(signed_name("alias"), ed_, config), kSecureMatch);
}

TEST_F(DnsLookup, TheSameRecordsInAnUnsignedZoneMatchButAreInsecure) {
    // The fingerprints still match without signatures. A caller that relies on DNS has to look at
    // `secure` too.
    EXPECT_EQ(check(plain_name("host"), ed_, server_->resolver_config()), kInsecureMatch);
    EXPECT_NE(take_log().find("VerifyHostKeyDNS: found 6 insecure fingerprints in DNS"), std::string::npos);
}

TEST_F(DnsLookup, RecordsOfAnotherKeyDoNotMatch) {
    // Both keys are Ed25519, so the records fit the key's type and differ just in the fingerprint.
    // The answer itself remains secure.
    EXPECT_EQ(check(signed_name("other"), ed_, server_->resolver_config()), kSecureNoMatch);
}

TEST_F(DnsLookup, ARecordOfFingerprintType3SpoilsTheWholeAnswer) {
    const auto config = server_->resolver_config();
    // The lookup delivers all three records, validated; the comparison refuses them.
    const auto outcome = lookup_sshfp_blocking(signed_name("spoiled"), config);
    // Yields null when the outcome is another alternative, which the assertion catches before the
    // pointer is used. The pointer refers into `outcome`.
    const auto* answer = std::get_if<SshfpAnswer>(&outcome);
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(answer->secure);
    // Two records of the real key and the added one of type 3. The matching pair does not rescue
    // the answer.
    EXPECT_EQ(answer->records.size(), 3u);
    EXPECT_TRUE(unusable(check(signed_name("spoiled"), ed_, config)));
}

TEST_F(DnsLookup, ANameWithoutRecordsOrWithoutExistenceHasNoFingerprints) {
    const auto config = server_->resolver_config();
    // The first name exists but has just an address record, the other two do not exist. All three
    // give the same verdict, and it is not marked secure even in the signed zone.
    EXPECT_EQ(check(signed_name("nosshfp"), ed_, config), kNothing);
    EXPECT_EQ(check(signed_name("missing"), ed_, config), kNothing);
    EXPECT_EQ(check(plain_name("missing"), ed_, config), kNothing);
    EXPECT_EQ(take_log().find("fingerprints in DNS"), std::string::npos);
}

TEST_F(DnsLookup, AnAnswerThatFailsValidationIsNoUsableAnswer) {
    const auto config = server_->resolver_config_with_wrong_anchor();
    const auto outcome = lookup_sshfp_blocking(signed_name("host"), config);
    // With the wrong anchor the signatures cannot be validated. The lookup must then report an
    // error and not fall back to an insecure answer that would still match.
    ASSERT_TRUE(std::holds_alternative<LookupError>(outcome));
    EXPECT_TRUE(unusable(check(signed_name("host"), ed_, config)));
    EXPECT_NE(take_log().find("VerifyHostKeyDNS: DNS lookup error: "), std::string::npos);
}

TEST_F(DnsLookup, AServerThatDoesNotAnswerEndsAtTheTimeLimit) {
    SilentServer silent;
    ResolverConfig config = server_->resolver_config();
    config.stub_zones.push_back(
        StubZone{"silent.quorv.example.", {"127.0.0.1@" + std::to_string(silent.port())}});
    // The time bounds below rest on this default, so a change to it fails here first.
    ASSERT_EQ(config.time_limit, std::chrono::seconds(10));

    const auto start = std::chrono::steady_clock::now();
    const SshfpVerdict verdict = check("host.silent.quorv.example", ed_, config);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(unusable(verdict));
    // The lower bound shows that the lookup really waited and did not fail early, with 100 ms left
    // for timer differences. The upper one allows 2 s for stopping the resolver.
    EXPECT_GE(elapsed, std::chrono::milliseconds(9900));
    EXPECT_LT(elapsed, std::chrono::seconds(12));
    EXPECT_NE(take_log().find("VerifyHostKeyDNS: DNS lookup timed out"), std::string::npos);

    // A shorter limit is kept as well, and reported as a time-out.
    config.time_limit = std::chrono::milliseconds(1500);
    const auto again = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        std::holds_alternative<LookupTimedOut>(lookup_sshfp_blocking("other.silent.quorv.example.", config)));
    // The limit of 1.5 s plus one second of slack; the default of 10 s would fail it clearly.
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(2500));
}

TEST_F(DnsLookup, ConcurrentLookupsEachKeepTheirOwnResolver) {
    // As the blocking pool runs them for connections checking at the same time.
    const auto config = server_->resolver_config();
    const auto blob = key_blob(ed_);
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference, which holds because the threads are joined before the function
        // ends.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                // Mixes both zones across threads and rounds: thread 0 asks signed, plain, signed,
                // and thread 1 plain, signed, plain.
                const bool signed_zone = (t + i) % 2 == 0;
                const auto outcome =
                    lookup_sshfp_blocking(signed_zone ? signed_name("host") : plain_name("host"), config);
                const auto* answer = std::get_if<SshfpAnswer>(&outcome);
                // A result counts when its security fits the zone asked, so an answer mixed up
                // between resolvers would lower the total.
                if (answer != nullptr && answer->secure == signed_zone &&
                    verify_sshfp(blob, answer->records, answer->secure).matched)
                    ++right;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 8 threads with 3 lookups each; a single wrong or failed lookup leaves the count below 24.
    EXPECT_EQ(right.load(), 24);
}

TEST_F(DnsLookup, AMissingConfigurationIsReportedAndUnusable) {
    ResolverConfig config = server_->resolver_config();
    config.resolv_conf = (keys_dir_->path() / "no-resolv.conf").string();
    EXPECT_TRUE(
        std::holds_alternative<NoDnsConfiguration>(lookup_sshfp_blocking(signed_name("host"), config)));
    EXPECT_TRUE(unusable(check(signed_name("host"), ed_, config)));
    EXPECT_NE(take_log().find("VerifyHostKeyDNS: no DNS configuration: "), std::string::npos);

    // Starts again from a working configuration, so the missing trust anchor is the one thing
    // wrong in this half.
    config = server_->resolver_config();
    config.trust_anchor_file = (keys_dir_->path() / "no-root.key").string();
    EXPECT_TRUE(
        std::holds_alternative<NoDnsConfiguration>(lookup_sshfp_blocking(signed_name("host"), config)));
}

TEST_F(DnsLookup, TheSystemConfigurationUsesTheSystemResolverAndTheRootAnchor) {
    const ResolverConfig config = system_resolver_config();
    EXPECT_EQ(config.resolv_conf, "/etc/resolv.conf");
    EXPECT_EQ(config.trust_anchor_file, "/usr/share/dns/root.key");
    EXPECT_TRUE(std::filesystem::exists(config.trust_anchor_file)) << "dns-root-data is not installed";
    EXPECT_TRUE(config.stub_zones.empty());
    EXPECT_EQ(config.time_limit, std::chrono::seconds(10));
}

// The check's own decisions, through the lookup seam. An Ed25519 key's encoding with a zero point.
std::vector<std::uint8_t> some_key() {
    // Each part is preceded by its length in four bytes: 0x0b is 11 for the name, 0x20 is 32 for
    // the point, 51 bytes in total. The lengths are built from character lists because a plain
    // literal would end at its first zero byte.
    const std::string text = std::string{'\0', '\0', '\0', '\x0b'} + "ssh-ed25519" +
                             std::string{'\0', '\0', '\0', '\x20'} + std::string(32, '\0');
    return {text.begin(), text.end()};
}

TEST(DnsCheck, AddressLiteralsAreNeverLookedUp) {
    int lookups = 0;
    SshfpLookup counting = [&lookups](std::string) -> boost::asio::awaitable<SshfpLookupOutcome> {
        ++lookups;
        co_return SshfpLookupOutcome{NoSshfpRecords{}};
    };
    runtime::Runtime rt(1, 1);
    // Covers both address families, with and without brackets, and a doubled bracket with an
    // interface name inside.
    for (const std::string host : {"192.0.2.7", "[192.0.2.7]", "[2001:db8::1]", "::1", "[[fe80::1%lo]]"}) {
        SCOPED_TRACE(host);
        // Clears the message of the previous address, so each one has to produce its own.
        take_log();
        EXPECT_TRUE(unusable(rt.block_on(dns_fingerprint_check(host, some_key(), counting))));
        EXPECT_NE(take_log().find("VerifyHostKeyDNS: skipped DNS lookup for numerical hostname"),
                  std::string::npos);
    }
    EXPECT_EQ(lookups, 0);
    // A name is looked up once, fully qualified.
    std::string asked;
    SshfpLookup recording = [&asked](std::string name) -> boost::asio::awaitable<SshfpLookupOutcome> {
        asked = name;
        co_return SshfpLookupOutcome{NoSshfpRecords{}};
    };
    // A name without records is kNothing, which is a different verdict from the unusable one that
    // the addresses get.
    EXPECT_EQ(rt.block_on(dns_fingerprint_check("Host.Example", some_key(), recording)), kNothing);
    // The final dot is added and the letter case is left as it was given.
    EXPECT_EQ(asked, "Host.Example.");
}

TEST(DnsCheck, AFailingOrUnavailableLookupIsNoUsableAnswer) {
    runtime::Runtime rt(1, 1);
    SshfpLookup throwing = [](std::string) -> boost::asio::awaitable<SshfpLookupOutcome> {
        throw std::runtime_error("resolver crashed");
        // Never reached, but the co_return makes the lambda a coroutine, so the exception comes
        // out when the lookup is awaited and not when it is called.
        co_return SshfpLookupOutcome{NoSshfpRecords{}};
    };
    take_log();
    EXPECT_TRUE(unusable(rt.block_on(dns_fingerprint_check("host.example", some_key(), throwing))));
    EXPECT_NE(take_log().find("VerifyHostKeyDNS: DNS lookup error: resolver crashed"), std::string::npos);

    SshfpLookup unavailable = [](std::string) -> boost::asio::awaitable<SshfpLookupOutcome> {
        co_return SshfpLookupOutcome{ResolverUnavailable{"no memory"}};
    };
    EXPECT_TRUE(unusable(rt.block_on(dns_fingerprint_check("host.example", some_key(), unavailable))));
    // An unavailable resolver gives the same verdict as a failed lookup but writes no line of this
    // kind. The previous take_log() already removed the message of the throwing lookup.
    EXPECT_EQ(take_log().find("VerifyHostKeyDNS"), std::string::npos);
}

}  // namespace
}  // namespace quorv::ssh::dnsfp::test
