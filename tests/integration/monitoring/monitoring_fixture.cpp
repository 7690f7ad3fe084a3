/*
 * Runs monitoring commands against an in-process application and reads this machine's own memory
 * and disk figures for comparison. Commands go through the shell as JSON text, and the
 * application's events are handed back to that shell, where they can be counted. Samples arrive
 * from background pollers, so callers poll with a time limit instead of expecting them at once.
 * Teardown has an order: pollers stop first, then connections are dropped, and only then does the
 * application go.
 */
#include "monitoring_fixture.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "state/event_relay.hpp"

namespace quorv::monitoring::test {

namespace json = boost::json;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The limit is checked only after a failed try, so the condition is tested at least once
        // even with a limit of zero.
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::uint64_t local_mem_total() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kb = 0;
    while (in >> key >> kb) {
        // The file gives kB, so "MemTotal: 2048 kB" returns 2097152.
        if (key == "MemTotal:") return kb * 1024;
        in.ignore(256, '\n');
    }
    return 0;
}

double local_disk_percent() {
    FILE* pipe = ::popen("PATH=/usr/bin:/bin df -P / | awk 'NR==2 { sub(\"%\", \"\", $5); print $5 }'", "r");
    if (!pipe) return -1;
    char buffer[64] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    return n ? std::stod(std::string(buffer, n)) : -1;
}

MonitoringApp::MonitoringApp() {
    // The handler is stored inside the application, so it holds the context weakly and does not
    // keep it alive.
    std::weak_ptr<quorv::test::TestShellContext> context = app->shell->context();
    app->state->events->connect(
        [context](std::string_view window, std::string_view event, std::string payload) -> Status {
            auto c = context.lock();
            if (!c) return make_error("The test shell is gone.");
            if (window.empty()) return c->emit_json(event, std::move(payload));
            return c->emit_json_to(window, event, std::move(payload));
        });
}

MonitoringApp::~MonitoringApp() {
    // Needs the runtime, so it must come before the application is destroyed.
    stop_all({});
    app.reset();
}

quorv::test::Answer MonitoringApp::call(const std::string& command, const json::object& args) {
    return app->shell->call(command, json::serialize(args));
}

std::optional<json::object> MonitoringApp::stats(const std::string& id, std::string* rejection) {
    auto answer = call("monitoring_get_stats", {{"connectionId", id}});
    if (!answer.resolved) {
        if (rejection) *rejection = json::parse(answer.json).as_string().c_str();
        return std::nullopt;
    }
    return json::parse(answer.json).as_object();
}

std::optional<json::object> MonitoringApp::first_stats(const std::string& id) {
    std::optional<json::object> got;
    // Each try overwrites the result, so it is empty if time runs out.
    eventually([&] { return (got = stats(id)).has_value(); });
    return got;
}

std::size_t MonitoringApp::events_named(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& event : app->shell->events())
        if (event.name == name) ++n;
    return n;
}

void MonitoringApp::with_collector(const std::function<void(MonitoringCollector&)>& work) {
    auto& slot = app->state->slot<MonitoringSlot>();
    // Capturing by reference works because block_on returns only when the coroutine is done.
    app->shell->runtime().block_on([&slot, &work]() -> boost::asio::awaitable<void> {
        auto collector = co_await slot.collector.lock();
        work(*collector);
    }());
}

void MonitoringApp::stop_all(const std::vector<std::string>& ids) {
    if (!app) return;
    for (const std::string& id : ids) (void)call("monitoring_stop", {{"connectionId", id}});
    with_collector([](MonitoringCollector& collector) {
        for (const std::string& id : collector.ids()) collector.stop(id);
    });
    // The cancelled pollers let go of their connections at once, on the runtime's threads.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto connections = app->state->ssh_connections;
    app->shell->runtime().block_on([connections]() -> boost::asio::awaitable<void> {
        // The whole map is swapped out under the lock and the connections are ended after its
        // release, so nobody waits for the lock meanwhile.
        ssh::control::SshConnectionMap gone;
        {
            auto map = co_await connections->lock();
            gone.swap(*map);
        }
        // The ids are copied first so that the loop does not walk the map it hands to
        // disconnect_connection.
        std::vector<std::string> names;
        for (const auto& [id, entry] : gone) names.push_back(id);
        for (const auto& id : names) (void)ssh::control::disconnect_connection(gone, id);
    }());
}

}  // namespace quorv::monitoring::test
