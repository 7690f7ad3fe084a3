// Our Redis client against redis-server and the scripted RESP peer: TLS checked against the name
// given (not the address dialled), TLS preferred (used where offered, plain where not), login and
// database selection, pipelines and concurrent requests on one socket, RESP3 kinds, and a server
// that never answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/redis/client.hpp"
#include "db/redis/command_line.hpp"
#include "db/redis/resp.hpp"
#include "peers/process.hpp"
#include "redis_fixture.hpp"
#include "runtime/deadline.hpp"
#include "runtime/runtime.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_redis_test {
namespace {

namespace asio = boost::asio;
using db::redis::Client;
using db::redis::ClientSettings;
using db::redis::Reply;

class RedisClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::redis_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    }
    Result<Client> connect(ClientSettings settings) {
        return rt.block_on(Client::connect(std::move(settings)));
    }
    static ClientSettings to(std::uint16_t port) {
        ClientSettings s;
        s.host = "127.0.0.1";
        s.port = port;
        s.tls_name = "127.0.0.1";
        s.library_version = "0.0.1";
        return s;
    }
    std::string run(const Client& client, db::redis::Command command) {
        auto reply = rt.block_on(client.command(std::move(command)));
        return reply ? db::redis::format_redis_reply(*reply) : "failed: " + reply.message();
    }
    runtime::Runtime rt{4};
};

TEST_F(RedisClientTest, TlsChecksTheGivenNameWhileTheSocketGoesToTheAddress) {
    const std::uint16_t port = RedisPeers::tls().port();
    struct Case {
        std::string name;
        bool opens;
    };
    for (const Case& c : std::vector<Case>{{testpeers::kRedisTlsName, true},
                                           {"127.0.0.1", true},
                                           {"other.quorv.test", false},
                                           {"localhost", false}}) {
        ClientSettings s = to(port);
        s.tls = db::redis::Tls::require;
        s.tls_name = c.name;
        auto client = connect(s);
        EXPECT_EQ(client.ok(), c.opens) << c.name << ": " << (client.ok() ? "" : client.message());
        if (client) {
            EXPECT_EQ(run(*client, {"PING"}), "PONG");
        } else {
            EXPECT_EQ(client.message().rfind("The TLS handshake with " + c.name + " failed: ", 0), 0U)
                << client.message();
            EXPECT_NE(client.message().find("hostname mismatch"), std::string::npos) << client.message();
        }
    }
    // A TLS client on a plain server fails its handshake; nothing falls back to plain TCP.
    auto plain = testpeers::FakeResp::start({.replies = {}, .stall = false});
    ClientSettings tls_on_plain = to(plain->port());
    tls_on_plain.tls = db::redis::Tls::require;
    auto refused = connect(tls_on_plain);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message().rfind("The TLS handshake with 127.0.0.1 failed: ", 0), 0U)
        << refused.message();
    EXPECT_TRUE(plain->received().empty());
}

// "prefer" is TLS when the server speaks it and plain when it speaks RESP in the clear; a TLS server
// whose certificate is refused is not one to talk to in the clear.
TEST_F(RedisClientTest, PreferredTlsIsUsedWhereTheServerSpeaksItAndPlainWhereItDoesNot) {
    using db::redis::Tls;
    struct Case {
        std::string what;
        std::uint16_t port;
        Tls tls;
        std::string name;
        std::optional<std::string> password;
        // Opened and encrypted, or the start of the failure's sentence.
        std::optional<bool> encrypted;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"plain server", RedisPeers::plain().port(), Tls::prefer, "127.0.0.1", std::nullopt, false, ""},
        {"plain server with a password", RedisPeers::with_password().port(), Tls::prefer, "127.0.0.1",
         kRedisPassword, false, ""},
        {"TLS server", RedisPeers::tls().port(), Tls::prefer, testpeers::kRedisTlsName, std::nullopt, true,
         ""},
        {"TLS server, certificate for another name", RedisPeers::tls().port(), Tls::prefer,
         "other.quorv.test", std::nullopt, std::nullopt, "The TLS handshake with other.quorv.test failed: "},
        {"TLS server, TLS required", RedisPeers::tls().port(), Tls::require, testpeers::kRedisTlsName,
         std::nullopt, true, ""},
        {"plain server, TLS off", RedisPeers::plain().port(), Tls::off, "127.0.0.1", std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClientSettings s = to(c.port);
        s.tls = c.tls;
        s.tls_name = c.name;
        s.password = c.password;
        // Far below the 15 s connect limit a TLS hello to a plain server used to wait out.
        auto outcome = rt.block_on(runtime::with_deadline(std::chrono::seconds(5), Client::connect(s)));
        ASSERT_TRUE(outcome) << "still connecting after 5 s";
        if (c.encrypted) {
            ASSERT_TRUE(outcome->ok()) << outcome->message();
            EXPECT_EQ((*outcome)->encrypted(), *c.encrypted);
            EXPECT_EQ(run(**outcome, {"PING"}), "PONG");
        } else {
            ASSERT_FALSE(outcome->ok());
            EXPECT_EQ(outcome->message().rfind(c.failure, 0), 0U) << outcome->message();
            EXPECT_NE(outcome->message().find("hostname mismatch"), std::string::npos) << outcome->message();
        }
    }
}

TEST_F(RedisClientTest, LogsInSelectsAndSharesOneSocket) {
    ClientSettings s = to(RedisPeers::plain().port());
    s.database = 4;
    s.username = kAclUser;
    s.password = kAclPassword;
    auto client = connect(s);
    ASSERT_TRUE(client.ok()) << client.message();
    EXPECT_EQ(run(*client, {"SET", "where", "four"}), "OK");
    EXPECT_EQ(run(*client, {"ACL", "WHOAMI"}), "\"alice\"");
    EXPECT_EQ(RedisPeers::plain().cli({"-n", "4", "GET", "where"}).output, "four\n");
    // The library name is reported (CLIENT SETINFO is refused by 7.0 and ignored).
    EXPECT_NE(run(*client, {"CLIENT", "INFO"}).find("id="), std::string::npos);

    // Copies and concurrent requests share the socket; each gets its own answer, in order.
    const Client copy = *client;
    std::vector<std::string> got(50);
    std::vector<std::thread> senders;
    for (int i = 0; i < 50; ++i) {
        senders.emplace_back([&, i] {
            auto reply = rt.block_on(copy.command({"ECHO", "n" + std::to_string(i)}));
            got[i] = reply ? reply->text : reply.message();
        });
    }
    for (auto& sender : senders) sender.join();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], "n" + std::to_string(i));

    std::vector<db::redis::Command> pipeline = {
        {"INCR", "counter"}, {"INCR", "counter"}, {"NOPE"}, {"GET", "counter"}};
    auto replies = rt.block_on(client->pipeline(pipeline));
    ASSERT_TRUE(replies.ok()) << replies.message();
    ASSERT_EQ(replies->size(), 4U);
    EXPECT_EQ((*replies)[1], Reply::make_integer(2));
    EXPECT_EQ((*replies)[2].kind, Reply::Kind::error);
    EXPECT_EQ((*replies)[3], Reply::make_bulk("2"));
}

TEST_F(RedisClientTest, LoginFaultsAreTheServersLines) {
    ClientSettings none = to(RedisPeers::with_password().port());
    auto refused = connect(none);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message().rfind("NOAUTH", 0), 0U) << refused.message();
    ClientSettings wrong = to(RedisPeers::with_password().port());
    wrong.password = "nope";
    EXPECT_EQ(connect(wrong).message().rfind("WRONGPASS", 0), 0U);
    ClientSettings right = to(RedisPeers::with_password().port());
    right.password = kRedisPassword;
    EXPECT_TRUE(connect(right).ok());
    ClientSettings far = to(RedisPeers::plain().port());
    far.database = 99;
    EXPECT_EQ(connect(far).message(), "ERR DB index is out of range");
}

TEST_F(RedisClientTest, ReadsResp3KindsFromAScriptedServer) {
    auto peer = testpeers::FakeResp::start({.replies =
                                                {
                                                    {"HELLO", "%2\r\n+server\r\n+fake\r\n+proto\r\n:3\r\n"},
                                                    {"DOUBLE", ",3.25\r\n"},
                                                    {"BOOL", "#f\r\n"},
                                                    {"ODD", "|1\r\n+a\r\n:1\r\n~2\r\n_\r\n(99\r\n"},
                                                    {"BAD", "?\r\n"},
                                                },
                                            .stall = false});
    auto client = connect(to(peer->port()));
    ASSERT_TRUE(client.ok()) << client.message();
    EXPECT_EQ(run(*client, {"HELLO"}), "1) server => fake\n2) proto => (integer) 3");
    EXPECT_EQ(run(*client, {"DOUBLE"}), "(double) 3.25");
    EXPECT_EQ(run(*client, {"BOOL"}), "(false)");
    EXPECT_EQ(run(*client, {"ODD"}), "Attribute([SimpleString(\"a\"), Int(1), Set([Nil, BigNumber(99)])])");
    EXPECT_EQ(run(*client, {"BAD"}).rfind("failed: The server sent a reply that is not RESP", 0), 0U);
    EXPECT_FALSE(client->usable());
    const auto received = peer->received();
    EXPECT_NE(std::find(received.begin(), received.end(), "CLIENT SETINFO LIB-NAME quorv"), received.end());
    EXPECT_NE(std::find(received.begin(), received.end(), "CLIENT SETINFO LIB-VER 0.0.1"), received.end());
}

TEST_F(RedisClientTest, LargeRepliesAndPipelinesCrossManyReadsAndWrites) {
    // A pipeline bigger than the socket buffers (written in parts while the server drains it) and
    // replies far bigger than one read, on the plain socket and through TLS.
    const std::string big(3 * 1024 * 1024 + 17, 'v');
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        ClientSettings s = to(tls ? RedisPeers::tls().port() : RedisPeers::plain().port());
        s.tls = tls ? db::redis::Tls::require : db::redis::Tls::off;
        s.tls_name = testpeers::kRedisTlsName;
        auto client = connect(s);
        ASSERT_TRUE(client.ok()) << client.message();
        const std::string prefix = tls ? "tls:" : "plain:";

        std::vector<db::redis::Command> writes;
        const std::string value(4096, 'p');
        for (int i = 0; i < 4000; ++i)
            writes.push_back({"SET", prefix + std::to_string(i), value + std::to_string(i)});
        writes.push_back({"SET", prefix + "big", big});
        auto written = rt.block_on(client->pipeline(writes));
        ASSERT_TRUE(written.ok()) << written.message();
        ASSERT_EQ(written->size(), writes.size());
        EXPECT_TRUE(std::all_of(written->begin(), written->end(),
                                [](const Reply& r) { return r == Reply::make_simple("OK"); }));

        auto one = rt.block_on(client->command({"GET", prefix + "big"}));
        ASSERT_TRUE(one.ok()) << one.message();
        EXPECT_EQ(one->text.size(), big.size());
        EXPECT_EQ(one->text, big);

        std::vector<db::redis::Command> reads;
        for (int i = 0; i < 4000; i += 7) reads.push_back({"GET", prefix + std::to_string(i)});
        reads.push_back({"STRLEN", prefix + "big"});
        auto got = rt.block_on(client->pipeline(reads));
        ASSERT_TRUE(got.ok()) << got.message();
        ASSERT_EQ(got->size(), reads.size());
        for (std::size_t k = 0; k + 1 < reads.size(); ++k)
            EXPECT_EQ((*got)[k], Reply::make_bulk(value + std::to_string(k * 7))) << k;
        EXPECT_EQ(got->back(), Reply::make_integer(static_cast<std::int64_t>(big.size())));
        EXPECT_EQ(run(*client, {"PING"}), "PONG");
    }
}

// A kept connection is looked at before a call uses it (a server that closed it while idle is
// replaced): the look must never take the replies of an exchange under way on another thread
// for the server's close, whichever way the exchange was sent.
TEST_F(RedisClientTest, AnExchangeUnderWayIsNeverTakenForTheServersClose) {
    auto client = connect(to(RedisPeers::plain().port()));
    ASSERT_TRUE(client.ok()) << client.message();
    // Under the client's 16 MiB reply cap, and far more than the socket holds.
    const std::string big(12 * 1024 * 1024, 'w');
    ASSERT_EQ(run(*client, {"SET", "underway:big", big}), "OK");
    enum class Sent { one, pipeline, encoded };
    for (const Sent sent : {Sent::one, Sent::pipeline, Sent::encoded}) {
        SCOPED_TRACE(static_cast<int>(sent));
        std::atomic<bool> done{false};
        Result<std::size_t> size = make_error(Errc::unspecified, "not run");
        std::thread exchange([&] {
            if (sent == Sent::one) {
                auto r = rt.block_on(client->command({"GET", "underway:big"}));
                size = r ? Result<std::size_t>(r->text.size()) : Result<std::size_t>(r.error());
            } else if (sent == Sent::pipeline) {
                auto r = rt.block_on(client->pipeline({{"GET", "underway:big"}, {"PING"}}));
                size = r ? Result<std::size_t>(r->front().text.size()) : Result<std::size_t>(r.error());
            } else {
                std::string requests;
                db::redis::append_command(requests, "GET", "underway:big");
                auto r = rt.block_on(client->pipeline_encoded(std::move(requests), 1));
                size = r ? Result<std::size_t>(r->front().text.size()) : Result<std::size_t>(r.error());
            }
            done = true;
        });
        long looks = 0;
        long taken_for_closed = 0;
        while (!done.load()) {
            ++looks;
            if (client->closed_by_server()) ++taken_for_closed;
        }
        exchange.join();
        EXPECT_EQ(taken_for_closed, 0) << "of " << looks << " looks";
        ASSERT_TRUE(size.ok()) << size.message();
        EXPECT_EQ(*size, big.size());
        EXPECT_FALSE(client->closed_by_server());
        EXPECT_EQ(run(*client, {"PING"}), "PONG");
    }
}

TEST_F(RedisClientTest, AServerHangingUpMidReplyBreaksTheConnection) {
    struct Case {
        std::string name;
        std::string reply;
    };
    for (const Case& c :
         std::vector<Case>{{"CUT", "$10\r\nabc"}, {"SHORT", "*3\r\n:1\r\n:2\r\n"}, {"SILENT", ""}}) {
        SCOPED_TRACE(c.name);
        auto peer = testpeers::FakeResp::start({.replies = {{c.name, c.reply}}, .stall = false});
        peer->hang_up_after(c.name);
        auto client = connect(to(peer->port()));
        ASSERT_TRUE(client.ok()) << client.message();
        EXPECT_EQ(run(*client, {"ECHO", "before"}), "OK");
        auto cut = rt.block_on(client->command({c.name}));
        ASSERT_FALSE(cut.ok());
        EXPECT_EQ(cut.error().kind.general, Errc::network);
        EXPECT_EQ(cut.message().rfind(std::string(db::redis::kConnectionLost), 0), 0U) << cut.message();
        EXPECT_FALSE(client->usable());
        EXPECT_FALSE(rt.block_on(client->command({"PING"})).ok());
    }
}

TEST_F(RedisClientTest, AHostileServerEndsTheCallWithASentenceAndTheConnection) {
    using Stream = testpeers::FakeRespStream;
    const std::string too_large(db::redis::kReplyTooLarge);
    const std::string no_answer(db::redis::kNoAnswer);
    struct Case {
        std::string what;
        Stream stream;
        std::string sentence;
        // At most this many bytes are sent before the call ends (the endless ones are bounded by
        // the cap, not by the server).
        std::uint64_t most_sent;
    } cases[] = {
        {"an endless line",
         {"+", std::string(64 * 1024, 'x'), 0, {}},
         too_large,
         db::redis::kMaxReplyBytes + (16U << 20)},
        {"a bulk string of 2 GiB, dripped",
         {"$2147483648\r\n", "a", 0, std::chrono::milliseconds(10)},
         too_large,
         1U << 20},
        {"an aggregate of 2^31 elements", {"*2147483647\r\n", ":1\r\n", 1'000'000, {}}, too_large, 8U << 20},
        {"an aggregate whose elements pass the cap",
         {"*100000\r\n", "$200\r\n" + std::string(200, 'e') + "\r\n", 100'000, {}},
         too_large,
         db::redis::kMaxReplyBytes + (16U << 20)},
        {"silence", {"", "", 1, {}}, no_answer, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto peer = testpeers::FakeResp::start({.replies = {}, .stall = false});
        peer->stream_on("HOSTILE", c.stream);
        ClientSettings s = to(peer->port());
        s.reply_limit = std::chrono::seconds(2);
        auto client = connect(s);
        ASSERT_TRUE(client.ok()) << client.message();
        auto reply = rt.block_on(client->command({"HOSTILE"}));
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.message(), c.sentence);
        EXPECT_LE(peer->streamed(), c.most_sent);
        // The connection is closed: nothing of the rest is read, the next request fails at once.
        EXPECT_FALSE(client->usable());
        EXPECT_FALSE(rt.block_on(client->command({"PING"})).ok());
    }
}

// Under TLS a reply is read a record at a time: a record whose bytes trickle in (one every half
// second after its first few) ends at the reply limit like any other silence, not at its last byte.
TEST_F(RedisClientTest, AReplyWhoseTlsRecordTricklesInEndsAtTheReplyLimit) {
    const std::filesystem::path certs = RedisPeers::tls().ca_file().parent_path();
    const std::uint16_t port = testpeers::free_port();
    const std::filesystem::path log = certs / "drip.log";
    auto peer = testpeers::Child::start({"/usr/bin/python3", QUORV_TLS_DRIP_PEER, std::to_string(port),
                                         (certs / "server.crt").string(), (certs / "server.key").string()},
                                        {}, log);
    const auto until = std::chrono::steady_clock::now() + testpeers::kPeerStartLimit;
    while (testpeers::read_file(log).find("listening") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << testpeers::read_file(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ClientSettings s = to(port);
    s.tls = db::redis::Tls::require;
    s.reply_limit = std::chrono::seconds(2);
    auto client = connect(s);
    ASSERT_TRUE(client.ok()) << client.message();
    // Bounded here too, so that a read that waits for the whole record fails the test rather than
    // hanging it for the half hour the record takes.
    auto reply = rt.block_on(runtime::with_deadline(std::chrono::seconds(60), client->command({"DRIP"})));
    ASSERT_TRUE(reply) << "the dripped reply was still being read after a minute";
    ASSERT_FALSE(reply->ok());
    EXPECT_EQ(reply->message(), db::redis::kNoAnswer);
    EXPECT_FALSE(client->usable());
}

TEST_F(RedisClientTest, AStalledServerIsBoundedByTheCaller) {
    auto peer = testpeers::FakeResp::start({.replies = {}, .stall = true});
    auto outcome = rt.block_on(
        runtime::with_deadline(std::chrono::milliseconds(300), Client::connect(to(peer->port()))));
    // Cut off by the limit: no connection, and the attempt ends as cancelled.
    ASSERT_TRUE(!outcome || !*outcome);
    if (outcome) {
        EXPECT_EQ(outcome->error().kind.general, Errc::cancelled);
    }
}

}  // namespace
}  // namespace db_redis_test
