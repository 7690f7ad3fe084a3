/*
 * Checks a real engine's container files three ways: listing log files, reading files once, and
 * following one while it grows. FilesBench opens the engine and registers it under one fixed key;
 * open has to succeed before a check runs, since both the dispatcher call and the follow look the
 * engine up by that key. The listing goes through the dispatcher, while reading and following run
 * a coroutine on the shell's runtime whose messages land in a sink shared with the test's thread
 * under a mutex. Containers are made, started and stopped over a separate client of the same
 * socket.
 */
#include "files_checks.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "container/file_follow.hpp"
#include "container/registry.hpp"
#include "devops/switches.hpp"
#include "net/url_encode.hpp"

namespace quorv::containers_test {

namespace asio = boost::asio;
namespace json = boost::json;
using namespace std::chrono_literals;
using container::Engine;

namespace {

constexpr const char* kKey = "files-test";
// The upper bound for a wait, not a delay: each wait returns as soon as its condition holds.
constexpr auto kGiveUp = 60s;

// Messages as the page's channel would get them, waited for from the test's thread.
class CollectingSink final : public container::FollowSink {
  public:
    // Runs on the runtime's side while the test's thread may be waiting. The lock is dropped
    // before the notify, so a woken waiter can take the mutex at once.
    asio::awaitable<bool> send(std::string message) override {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(message));
        }
        changed_.notify_all();
        co_return true;
    }
    std::string all() const {
        std::lock_guard lock(mutex_);
        std::string joined;
        for (const auto& m : messages_) joined += m;
        return joined;
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Waits until everything sent so far holds `part`.
    bool wait_for(const std::string& part, std::chrono::seconds limit = kGiveUp) {
        return wait_until([&](const std::string& joined) { return joined.find(part) != std::string::npos; },
                          limit);
    }
    // Waits until everything sent so far, joined, satisfies `ready`.
    bool wait_until(const std::function<bool(const std::string&)>& ready,
                    std::chrono::seconds limit = kGiveUp) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            std::string joined;
            for (const auto& m : messages_) joined += m;
            return ready(joined);
        });
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_. Kept as separate messages, not one string, because check_read_once
    // compares where each message begins and ends.
    std::vector<std::string> messages_;
};

// Needs a successful FilesBench::open first, as the key is looked up with at(). The registry's
// lock is held only inside the coroutine; the shared pointer carries the engine out of it.
std::shared_ptr<const container::OpenEngine> open_engine(FilesBench& bench) {
    std::shared_ptr<const container::OpenEngine> found;
    bench.shell->runtime().block_on([&]() -> asio::awaitable<void> {
        auto registry = co_await bench.state->slot<container::ContainerSlot>().registry.lock();
        found = registry->engines.at(kKey);
    }());
    return found;
}

// A busybox container that writes its files, then runs `then`.
std::string make_container(FilesBench& bench, const std::string& name, const std::string& then) {
    // The steps are chained with && and ready.log is written last, so once it exists the other
    // files do too. a.log holds 4 + 4 + 6 = 14 bytes, the size the listing check expects.
    const std::string setup =
        "mkdir -p /var/log/app && printf 'one\\ntwo\\nthree\\n' > /var/log/app/a.log && "
        "ln -s a.log /var/log/app/current.log && printf 'x\\n' > '/var/log/app/with space.log' && "
        "printf 'ready\\n' > /tmp/ready.log && " +
        then;
    return bench.engine->create(name, setup, false);
}

test::Answer log_files(FilesBench& bench, const std::string& id) {
    // The id goes into the JSON unescaped, so it must hold no quote or backslash.
    return bench.shell->call("ctr_log_files",
                             std::string(R"({"key":")") + kKey + R"(","id":")" + id + R"("})");
}

void stop(FilesBench& bench, const std::string& id) {
    // The container must still be running: the engine answers 204 for a stop it carried out and
    // 304 for a container already stopped. t=1 gives the process one second before it is killed.
    const auto [status, body] =
        bench.engine->call("POST", "/v1.41/containers/" + net::encode_path_segment(id) + "/stop?t=1");
    EXPECT_EQ(status, 204U) << body;
}

// Waits until the container has written its files.
void wait_ready(FilesBench& bench, const std::string& id) {
    const auto until = std::chrono::steady_clock::now() + kGiveUp;
    while (std::chrono::steady_clock::now() < until) {
        // Asks the engine for the file as an archive, which needs no command inside the container.
        // Any status but 200, such as 404 before the file exists, means try again.
        const auto [status, body] = bench.engine->call(
            "GET", net::make_target("/v1.41/containers/" + net::encode_path_segment(id) + "/archive",
                                    {{"path", "/tmp/ready.log"}}));
        if (status == 200) return;
        std::this_thread::sleep_for(100ms);
    }
    FAIL() << "the container did not write its files";
}

// The future becomes ready when the follow ends. `sink` is held by reference, so it must live
// until then.
std::future<void> follow(FilesBench& bench, const std::string& id, std::vector<std::string> paths,
                         std::uint32_t lines, CollectingSink& sink) {
    auto files = container::engine_container_files(open_engine(bench), id);
    // The lambda captures nothing and takes all it needs as parameters: those are kept in the
    // coroutine's frame, while captures would go with `task` when this function returns, with the
    // coroutine still running.
    auto task = [](std::unique_ptr<container::ContainerFiles> files, container::FileFollowInput input,
                   CollectingSink& sink) -> asio::awaitable<void> {
        co_await container::follow_container_file(*files, std::move(input), sink);
    };
    container::FileFollowInput input{std::move(paths), lines};
    return asio::co_spawn(bench.shell->runtime().executor(), task(std::move(files), std::move(input), sink),
                          asio::use_future);
}

}  // namespace

FilesBench::FilesBench(const std::filesystem::path& socket) : socket_(socket) {
    engine = std::make_unique<LogsEngine>(socket);
    state = state::AppState::create(home.data_dir());
    shell = test::TestShell::create(state);
    state->slot<devops::DevopsSwitches>().set(devops::Tool::containers, true);
}

std::string FilesBench::open(Engine kind, container::HostTarget target) {
    if (kind == Engine::podman) {
        // The script matches on the first two arguments: `podman version --format ...` prints
        // 4.3.1, `podman info --format ...` prints the socket's path, and anything else exits with
        // 125.
        bin.write("podman",
                  "case \"$1 $2\" in\n"
                  "  'version --format') echo 4.3.1 ;;\n"
                  "  'info --format') echo '" +
                      socket_.string() +
                      "' ;;\n"
                      "  *) exit 125 ;;\n"
                      "esac");
    } else {
        const std::string address = "unix://" + socket_.string();
        ::setenv("DOCKER_HOST", address.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    }
    set_path(bin.path());
    // Empty until the coroutine fills it; block_on returns only after that, so it can be read
    // below.
    std::optional<Result<container::ConnectedEngine>> opened;
    shell->runtime().block_on([&]() -> asio::awaitable<void> {
        opened.emplace(co_await container::open_container_engine(std::move(target), kind));
    }());
    if (!opened->ok()) return opened->message();
    shell->runtime().block_on([&]() -> asio::awaitable<void> {
        auto registry = co_await state->slot<container::ContainerSlot>().registry.lock();
        container::register_engine(*registry, kKey, std::move(**opened), false);
    }());
    return "";
}

FilesBench::~FilesBench() {
    if (engine) engine->remove_created();
    // The engines (and an SSH connection beneath one) go while the runtime still runs.
    shell->runtime().block_on([&]() -> asio::awaitable<void> {
        // Declared outside the inner block so that the engines are destroyed after the registry's
        // lock is released, but still inside the coroutine.
        container::ContainerRegistry taken;
        {
            auto registry = co_await state->slot<container::ContainerSlot>().registry.lock();
            taken = container::close_all_engines(*registry);
        }
    }());
    // Done by hand because members go in reverse order of declaration, which would destroy
    // `engine` before the shell.
    shell.reset();
}

void check_log_files_listing(FilesBench& bench) {
    // The shell opens held.log as descriptor 3 and then becomes sleep, which inherits it, so the
    // file stays open as long as the container runs.
    const std::string id =
        make_container(bench, "quorv-files-list", "exec 3>>/var/log/app/held.log && exec sleep 600");
    ASSERT_FALSE(id.empty());
    bench.engine->start(id);
    wait_ready(bench, id);
    const test::Answer listed = log_files(bench, id);
    ASSERT_TRUE(listed.resolved) << listed.json;
    // Holds the parsed array itself, so the pointers that `find` returns stay valid to the end of
    // the check.
    const json::array entries = json::parse(listed.json).as_array();
    auto find = [&](std::string_view path) -> const json::object* {
        for (const auto& e : entries)
            if (e.as_object().at("path").as_string() == path) return &e.as_object();
        return nullptr;
    };
    const auto* held = find("/var/log/app/held.log");
    ASSERT_NE(held, nullptr) << listed.json;
    EXPECT_TRUE(held->at("open").as_bool());
    // The open file leads the list, although a.log and /tmp/ready.log come before it by name.
    EXPECT_EQ(entries.front().as_object().at("path").as_string(), "/var/log/app/held.log");
    const auto* a = find("/var/log/app/a.log");
    ASSERT_NE(a, nullptr) << listed.json;
    EXPECT_EQ(a->at("size").as_int64(), 14);
    EXPECT_FALSE(a->at("link").as_bool());
    const auto* link = find("/var/log/app/current.log");
    ASSERT_NE(link, nullptr) << listed.json;
    EXPECT_TRUE(link->at("link").as_bool());
    ASSERT_NE(find("/var/log/app/with space.log"), nullptr) << listed.json;
    ASSERT_NE(find("/tmp/ready.log"), nullptr) << listed.json;

    // Stopped, its files cannot be listed: the advice to type a path.
    stop(bench, id);
    const test::Answer stopped = log_files(bench, id);
    EXPECT_FALSE(stopped.resolved);
    EXPECT_EQ(
        stopped.json,
        R"("The container is not running, so its files cannot be listed. Type a file's path to read it as it was left.")");

    const test::Answer unknown = bench.shell->call("ctr_log_files", R"({"key":"nobody","id":"x"})");
    EXPECT_FALSE(unknown.resolved);
    EXPECT_EQ(unknown.json, R"("Not connected to that host; open it again.")");

    // Comes last, because the switch stays off for this bench afterwards and ctr_log_files would
    // be refused.
    bench.state->slot<devops::DevopsSwitches>().set(devops::Tool::containers, false);
    const test::Answer off = log_files(bench, id);
    EXPECT_FALSE(off.resolved);
    EXPECT_EQ(off.json, "\"Containers is turned off. Turn it on in Settings \xE2\x86\x92 DevOps.\"");
}

void check_read_once(FilesBench& bench) {
    // The container exits right after writing its files, so they are read from a stopped one.
    const std::string id = make_container(bench, "quorv-files-read", "true");
    ASSERT_FALSE(id.empty());
    bench.engine->start(id);
    bench.engine->wait(id);
    CollectingSink sink;
    // get() blocks until the coroutine ends, so the sink is complete when it is compared.
    follow(bench, id,
           {"/var/log/app/current.log", "/var/log/app/missing.log", "/var/log/app",
            "/var/log/app/with space.log"},
           2, sink)
        .get();
    const std::string marker = "\x01";
    // One message per path, in the order asked, then a closing notice. With a limit of 2, the
    // three lines of a.log, reached through the link, give only two and three. A missing file or a
    // folder gets a notice after the \x01 byte and does not stop the paths after it.
    EXPECT_EQ(sink.messages(), (std::vector<std::string>{
                                   "==> /var/log/app/current.log <==\r\ntwo\r\nthree\r\n",
                                   "==> /var/log/app/missing.log <==\r\n" + marker +
                                       "/var/log/app/missing.log: no such file in the container\r\n",
                                   "==> /var/log/app <==\r\n" + marker + "That is a folder, not a file\r\n",
                                   "==> /var/log/app/with space.log <==\r\nx\r\n",
                                   "\r\n" + marker + std::string(container::kReadOnceNotRunningText) + "\r\n",
                               }));
}

void check_follow_until_stop(FilesBench& bench) {
    // The loop lasts at least 600 x 0.2 = 120 seconds, far longer than three ticks need. Each line
    // carries a raw \001 byte between m and k, for the check on that byte below.
    const std::string id = make_container(bench, "quorv-files-follow",
                                          "i=0; while [ $i -lt 600 ]; do i=$((i+1)); printf 'tick %s "
                                          "m\\001k\\n' $i >> /var/log/app/a.log; sleep 0.2; "
                                          "done");
    ASSERT_FALSE(id.empty());
    bench.engine->start(id);
    wait_ready(bench, id);
    CollectingSink sink;
    auto done = follow(bench, id, {"/var/log/app/a.log"}, 1, sink);
    // Lines written after the start arrive as the container writes them: the one line of history,
    // then two more. (Which tick comes first depends on when the follow started.) The follow runs
    // on with `sink` until it is stopped below, so a failure here does not return early.
    const bool live = sink.wait_until([](const std::string& joined) {
        std::size_t ticks = 0;
        for (std::size_t at = joined.find("tick "); at != std::string::npos;
             at = joined.find("tick ", at + 1))
            ++ticks;
        return ticks >= 3;
    });
    EXPECT_TRUE(live) << sink.all();
    const std::string seen = sink.all();
    EXPECT_EQ(seen.find("one\n"), std::string::npos) << seen;  // one line of history only
    // The follow's own notices start with \x01, so the same byte in the container's lines must not
    // come through, and no notice is due while it runs.
    EXPECT_EQ(seen.find('\x01'), std::string::npos) << seen;
    stop(bench, id);
    // A bounded wait: a follow that misses the container's stop fails here and does not hang the
    // test.
    ASSERT_EQ(done.wait_for(kGiveUp), std::future_status::ready) << sink.all();
    const auto messages = sink.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "\r\n\x01" + std::string(container::kFollowStoppedText) + "\r\n");
}

}  // namespace quorv::containers_test
