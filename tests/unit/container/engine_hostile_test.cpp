// A container list asked of hostile engines on a Unix socket: bytes that are no HTTP, a 2^31
// length, an endless header line, endless rows, a drip, deep JSON and silence. Each call ends with
// a sentence once its bound has passed (short limits here), and the memory it took stays near
// the answer cap.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "container/engine_api.hpp"
#include "container/engine_client.hpp"
#include "peers/hostile_http.hpp"
#include "runtime/runtime.hpp"

namespace quorv::container {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testpeers::HostileAnswer;

// The most this process has held at once, in bytes.
std::uint64_t peak_memory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

TEST(EngineHostile, EveryListEndsWithASentenceWithinItsBound) {
    struct Case {
        const char* name;
        HostileAnswer answer;
        std::string error;
    };
    const EngineLimits limits{.answer_total = 2s, .transfer_stall = 1s};
    const std::string no_answer = engine_no_answer(limits.answer_total);
    const std::vector<Case> cases = {
        {"garbage", HostileAnswer::garbage, "The answer could not be read: bad version."},
        {"a 2^31 length", HostileAnswer::huge_length, no_answer},
        {"an endless header line", HostileAnswer::endless_line,
         "The answer could not be read: header limit exceeded."},
        {"endless rows", HostileAnswer::endless_body,
         "The answer is larger than " + std::to_string(kEngineAnswerLimit) + " bytes."},
        {"a drip", HostileAnswer::drip, no_answer},
        {"deep JSON", HostileAnswer::deep_json, ""},
        {"silence", HostileAnswer::silent, no_answer},
    };
    runtime::Runtime rt{2, 2};
    const auto folder =
        std::filesystem::temp_directory_path() / ("quorv-hostile-engine-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::uint64_t before = peak_memory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = testpeers::HostileHttp::on_unix_socket(folder / "engine.sock", c.answer);
        auto client = EngineClient::on_local_socket((folder / "engine.sock").string(), limits);
        auto listed = [](std::shared_ptr<EngineClient> engine)
            -> asio::awaitable<std::optional<Result<std::vector<records::ContainerInfo>>>> {
            co_return co_await list_containers(engine->http(), engine->api_prefix());
        };
        auto outcome = *asio::co_spawn(rt.executor(), listed(client), asio::use_future).get();
        ASSERT_FALSE(outcome.ok());
        if (c.error.empty()) {
            EXPECT_FALSE(outcome.message().empty());
        } else {
            EXPECT_EQ(outcome.message(), c.error);
        }
        EXPECT_EQ(server->requests(), 1U);
    }
    // The endless rows were cut at the cap: a small multiple of it at most was ever held.
    EXPECT_LT(peak_memory() - before, 4 * kEngineAnswerLimit);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace quorv::container
