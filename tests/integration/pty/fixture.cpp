#include "fixture.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fstream>
#include <thread>

#include "pty/manager.hpp"

namespace quorv::pty::testing {

namespace json = boost::json;
using namespace std::chrono_literals;

// Terminals still open end with the test: their programs are killed and reaped.
PtyCommands::~PtyCommands() {
    for (const std::string& id : state->pty_terminals->ids()) (void)call("pty_close", {{"id", id}});
    std::this_thread::sleep_for(50ms);
    shell.reset();
}

quorv::test::Answer PtyCommands::call(const std::string& command, const json::object& args) {
    return shell->call(command, json::serialize(args));
}

json::value PtyCommands::ok(const std::string& command, const json::object& args) {
    auto answer = call(command, args);
    EXPECT_TRUE(answer.resolved) << command << " -> " << answer.json;
    return json::parse(answer.json);
}

std::string PtyCommands::rejected(const std::string& command, const json::object& args) {
    auto answer = call(command, args);
    EXPECT_FALSE(answer.resolved) << command << " -> " << answer.json;
    auto value = json::parse(answer.json);
    return value.is_string() ? std::string(value.get_string()) : answer.json;
}

quorv::test::Answer PtyCommands::spawn(const std::string& id, std::optional<std::string> program,
                                       std::vector<std::string> args, int cols, int rows) {
    json::object request{{"id", id}, {"cols", cols}, {"rows", rows}};
    if (program) request["shell"] = *program;
    json::array list;
    for (auto& a : args) list.emplace_back(a);
    request["args"] = list;
    return call("pty_spawn", request);
}

void PtyCommands::type(const std::string& id, const std::string& text) {
    json::array data;
    for (unsigned char c : text) data.push_back(c);
    EXPECT_EQ(ok("pty_write", {{"id", id}, {"data", data}}), json::value(nullptr));
}

std::vector<std::string> PtyCommands::pieces(const std::string& id) const {
    std::vector<std::string> out;
    for (const auto& e : shell->events())
        if (e.name == "pty-data-" + id) out.emplace_back(json::parse(e.payload).as_string());
    return out;
}

std::string PtyCommands::output(const std::string& id) const {
    std::string text;
    for (const auto& p : pieces(id)) text += p;
    return text;
}

bool PtyCommands::wait_output(const std::string& id, const std::string& needle,
                              std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (output(id).find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool PtyCommands::wait_exit(const std::string& id, std::size_t n, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (index_of("pty-exit-" + id, n) >= 0) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

long PtyCommands::index_of(const std::string& name, std::size_t nth) const {
    const auto events = shell->events();
    std::size_t seen = 0;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].name == name && ++seen == nth) return static_cast<long>(i);
    return -1;
}

long PtyCommands::last_index_of(const std::string& name) const {
    const auto events = shell->events();
    for (std::size_t i = events.size(); i-- > 0;)
        if (events[i].name == name) return static_cast<long>(i);
    return -1;
}

std::optional<char> process_state(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
    return line[close + 2];
}

bool ends(long pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto s = process_state(pid);
        if (!s || *s == 'Z' || *s == 'X') return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

}  // namespace quorv::pty::testing
