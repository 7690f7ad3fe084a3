// The detection steps over a scripted listing and scripted probes (which ports are probed, in what
// order, and what a greeting changes), and the direct probe against real sockets of this machine.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/detect/detect.hpp"
#include "db/detect/probes.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"

namespace quorv::db {
namespace {

namespace asio = boost::asio;

// One test's input and its log. The fakes in detect() hold it by reference, so commands and probes
// can be checked after the run.
struct Script {
    std::optional<Result<std::string>> listing;                            // none: no connection
    // A missing key is a port that refuses; an empty greeting is a port that accepts but stays
    // silent. The two must stay distinct, since a silent server is still reported.
    std::map<std::pair<std::string, std::uint16_t>, std::string> servers;  // host:port -> greeting
    std::vector<std::string> commands;
    std::vector<std::string> probes;
};

// Runs the real detection steps to their end against the script and returns the found list as
// JSON. The coroutines use the captures of run and probe, so both lambdas have to outlive them;
// block_on returns only when the detection is done, which keeps the locals alive long enough.
std::string detect(runtime::Runtime& rt, Script& script) {
    RemoteRun run = [&](std::string command) -> asio::awaitable<Result<std::string>> {
        script.commands.push_back(command);
        // The listing has a value here because run is handed over only when it does.
        co_return *script.listing;
    };
    PortProbe probe = [&](std::string host,
                          std::uint16_t port) -> asio::awaitable<std::optional<std::string>> {
        // Logged before the lookup, so refused ports count as probed too.
        script.probes.push_back(host + ":" + std::to_string(port));
        auto it = script.servers.find({host, port});
        if (it == script.servers.end()) co_return std::nullopt;
        co_return it->second;
    };
    auto list = rt.block_on(detect_databases(script.listing ? &run : nullptr, probe));
    return records::to_json(list);
}

class Detect : public ::testing::Test {
  protected:
    // A member outlives the locals of a test body, so each Listener is destroyed before the
    // runtime its task runs on.
    runtime::Runtime rt_{1, 1};
};

TEST_F(Detect, WithoutConnectionProbesTheSixPortsOfThisMachine) {
    Script s;
    s.servers[{"127.0.0.1", 5432}] = "";
    // The length is given because the text holds zero bytes, at the first of which a plain literal
    // would end: 5 header bytes and 15 of version make 20. The literal is split so that the digits
    // after \x0a are not read as part of the escape.
    s.servers[{"127.0.0.1", 3306}] = std::string(
        "J\0\0\0\x0a"
        "10.11.6-MariaDB",
        20);
    s.servers[{"127.0.0.1", 3307}] = "";  // accepts and says nothing: stays mysql
    EXPECT_EQ(detect(rt_, s), R"([{"engine":"postgres","host":"127.0.0.1","port":5432,"label":null},)"
                              R"({"engine":"mariadb","host":"127.0.0.1","port":3306,"label":null},)"
                              R"({"engine":"mysql","host":"127.0.0.1","port":3307,"label":null}])");
    EXPECT_TRUE(s.commands.empty());
    // The six ports in order, then the mysql entry probed again for its flavour.
    EXPECT_EQ(s.probes, (std::vector<std::string>{"127.0.0.1:5432", "127.0.0.1:5433", "127.0.0.1:3306",
                                                  "127.0.0.1:3307", "127.0.0.1:1433", "127.0.0.1:6379",
                                                  "127.0.0.1:3307"}));
}

TEST_F(Detect, ListedPortsAreNotProbedAgainAndMysqlLabelsDecide) {
    Script s;
    s.listing = std::string(
        "LISTEN 0 5 10.0.0.5:5432 0.0.0.0:*\n"
        "LISTEN 0 5 0.0.0.0:3306 0.0.0.0:* users:((\"mysqld\",pid=3,fd=4))\n"
        "@@DOCKER\n"
        "maria-test\tmysql:8\t0.0.0.0:3307->3306/tcp\n"
        "@@END\n");
    s.servers[{"127.0.0.1", 3306}] = "5.5.5-10.11.6-MariaDB";
    s.servers[{"127.0.0.1", 3307}] = "5.5.5-10.11.6-MariaDB";
    EXPECT_EQ(detect(rt_, s), R"([{"engine":"mysql","host":"127.0.0.1","port":3307,"label":"maria-test"},)"
                              R"({"engine":"postgres","host":"10.0.0.5","port":5432,"label":null},)"
                              R"({"engine":"mariadb","host":"127.0.0.1","port":3306,"label":"mysqld"}])");
    ASSERT_EQ(s.commands.size(), 1u);
    EXPECT_EQ(s.commands[0], kDetectListingCommand);
    // Of the six usual ports, 5432, 3306 and 3307 are listed, which leaves three; the flavour
    // probe of 3306 comes after them.
    EXPECT_EQ(s.probes, (std::vector<std::string>{"127.0.0.1:5433", "127.0.0.1:1433", "127.0.0.1:6379",
                                                  "127.0.0.1:3306"}));
}

// The listing's error is not passed on: detection goes on as if nothing were listed and probes all
// six ports. No mysql entry is found, so no seventh probe follows.
TEST_F(Detect, AFailedListingLeavesOnlyTheProbes) {
    Script s;
    s.listing = Result<std::string>(make_error(Errc::network, "the connection is closed"));
    s.servers[{"127.0.0.1", 6379}] = "";
    EXPECT_EQ(detect(rt_, s), R"([{"engine":"redis","host":"127.0.0.1","port":6379,"label":null}])");
    EXPECT_EQ(s.probes.size(), 6u);
}

// A server on a free port of 127.0.0.1 that accepts once, sends `greeting` (when any) and keeps the
// connection until the probe closes it. The serving task shares the acceptor.
class Listener {
  public:
    Listener(runtime::Runtime& rt, std::string greeting)
        : acceptor_(std::make_shared<asio::ip::tcp::acceptor>(rt.executor())) {
        // Port 0 lets the system choose a free one, so the real number can be read only after the
        // bind.
        asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
        acceptor_->open(at.protocol());
        acceptor_->bind(at);
        // Listening starts before the task is spawned, so a probe that connects before serve()
        // runs waits in the backlog instead of being refused.
        acceptor_->listen();
        port_ = acceptor_->local_endpoint().port();
        asio::co_spawn(rt.executor(), serve(acceptor_, std::move(greeting)), asio::detached);
    }
    ~Listener() {
        boost::system::error_code ec;
        // Ends an accept still waiting, whereupon serve() returns. The error code overload keeps
        // the destructor from throwing.
        acceptor_->close(ec);
    }
    std::uint16_t port() const { return port_; }

  private:
    // Static, with both parameters by value, so the coroutine frame owns what it uses and does not
    // depend on the Listener object.
    static asio::awaitable<void> serve(std::shared_ptr<asio::ip::tcp::acceptor> acceptor,
                                       std::string greeting) {
        auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;
        if (!greeting.empty())
            co_await asio::async_write(socket, asio::buffer(greeting), asio::as_tuple(asio::use_awaitable));
        // This read holds the socket open until the peer closes or sends. Returning at once would
        // close the connection, and the silent case would test an early close instead of silence.
        std::array<char, 16> sink{};
        (void)co_await socket.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
    }

    std::shared_ptr<asio::ip::tcp::acceptor> acceptor_;
    std::uint16_t port_ = 0;
};

// A port of 127.0.0.1 that was just free and is closed again.
std::uint16_t closed_port(runtime::Runtime& rt) {
    asio::ip::tcp::acceptor acceptor(rt.executor());
    asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(at.protocol());
    // Bound but never listening, and closed when the function returns, so a connection to this
    // port is refused.
    acceptor.bind(at);
    return acceptor.local_endpoint().port();
}

TEST_F(Detect, DirectProbeOfRealSockets) {
    auto probe = local_port_probe();
    // 300 bytes are more than the 256 a probe may return, so the limit is put to use.
    Listener talking(rt_, std::string(300, 'm'));
    Listener silent(rt_, "");
    const std::uint16_t closed = closed_port(rt_);
    auto greeting = rt_.block_on(probe("127.0.0.1", talking.port()));
    ASSERT_TRUE(greeting);
    // One read may deliver fewer bytes than were sent, so the checks accept 1 to 256 and compare
    // the content at whatever length arrived.
    EXPECT_LE(greeting->size(), 256u);
    EXPECT_FALSE(greeting->empty());
    EXPECT_EQ(*greeting, std::string(greeting->size(), 'm'));
    // Silence gives an empty greeting, not nullopt, which is kept for a failed connection or, as
    // in the last check, a host that is no address.
    EXPECT_EQ(rt_.block_on(probe("127.0.0.1", silent.port())), std::optional<std::string>(""));
    EXPECT_EQ(rt_.block_on(probe("127.0.0.1", closed)), std::nullopt);
    EXPECT_EQ(rt_.block_on(probe("not an address", 5432)), std::nullopt);
}

}  // namespace
}  // namespace quorv::db
