// The fetch client (feeds, registries, the AI service, sync) against hostile servers on
// 127.0.0.1: silence, a drip, garbage, a 2^31 Content-Length never sent, a body without end and
// deep JSON. Each fetch ends within its total with a sentence, and a body past the request's limit
// is counted, never held.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "net/http_client.hpp"
#include "peers/hostile_http.hpp"

namespace quorv::net {
namespace {

using namespace std::chrono_literals;
using testpeers::HostileAnswer;

std::uint64_t peak_memory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

TEST(HostileFeed, EveryFetchEndsWithinItsTotalWithASentence) {
    struct Case {
        const char* name;
        HostileAnswer answer;
        bool times_out;  // else another sentence of the client's own
    };
    const std::vector<Case> cases = {
        {"silence", HostileAnswer::silent, true},
        {"a drip", HostileAnswer::drip, true},
        {"a 2^31 length", HostileAnswer::huge_length, true},
        {"a body without end", HostileAnswer::endless_body, true},
        {"an endless header line", HostileAnswer::endless_line, false},
        {"garbage", HostileAnswer::garbage, false},
    };
    auto client = HttpClient::build({.timeout = 2s, .extra_ca_file = std::nullopt});
    ASSERT_TRUE(client.ok()) << client.message();
    constexpr std::size_t kKept = 1024 * 1024;
    const std::uint64_t before = peak_memory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = testpeers::HostileHttp::on_loopback(c.answer);
        HttpRequest request;
        request.url = server->base_url() + "/feed.json";
        request.body_limit = kKept;
        auto fetched = client->send(request);
        ASSERT_FALSE(fetched.ok());
        if (c.times_out) {
            EXPECT_EQ(fetched.message(), "The request to " + request.url + " timed out.");
        } else {
            EXPECT_FALSE(fetched.message().empty());
        }
    }
    // The body without end was counted, not kept.
    EXPECT_LT(peak_memory() - before, std::uint64_t{64} * 1024 * 1024);
}

// Deep JSON is a complete answer: it comes whole, within the limit kept, for the reader to refuse.
TEST(HostileFeed, DeepJsonComesAsBytesWithinTheLimit) {
    auto server = testpeers::HostileHttp::on_loopback(HostileAnswer::deep_json);
    auto client = HttpClient::build({.timeout = 2s, .extra_ca_file = std::nullopt});
    ASSERT_TRUE(client.ok()) << client.message();
    HttpRequest request;
    request.url = server->base_url() + "/feed.json";
    request.body_limit = 1000;
    auto fetched = client->send(request);
    ASSERT_TRUE(fetched.ok()) << fetched.message();
    EXPECT_EQ(fetched->body.size(), 1000U);
    EXPECT_EQ(fetched->body_length, 400000U);
}

}  // namespace
}  // namespace quorv::net
