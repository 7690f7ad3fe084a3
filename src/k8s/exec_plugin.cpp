#include "k8s/exec_plugin.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cstring>
#include <ctime>
#include <vector>

#include "k8s/time_text.hpp"
#include "platform/group_child.hpp"
#include "runtime/deadline.hpp"

extern char** environ;

namespace quorv::k8s {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

constexpr std::string_view kV1 = "client.authentication.k8s.io/v1";
constexpr std::string_view kV1beta1 = "client.authentication.k8s.io/v1beta1";
constexpr std::size_t kMaxOutput = 1024 * 1024;

Error plugin_error(const std::string& command, const std::string& why) {
    return make_error(Errc::unavailable, "the exec plugin " + command + " " + why);
}

std::string exec_info(std::string_view api_version, const ExecConfig& exec, const std::string& server) {
    json::object spec;
    spec["interactive"] = false;
    if (exec.provide_cluster_info) spec["cluster"] = json::object{{"server", server}};
    json::object info{{"apiVersion", api_version}, {"kind", "ExecCredential"}, {"spec", std::move(spec)}};
    return json::serialize(info);
}

struct SpawnGuard {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    SpawnGuard() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnGuard() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnGuard(const SpawnGuard&) = delete;
    SpawnGuard& operator=(const SpawnGuard&) = delete;
};

// Reads the pipe to its end, then waits for the child to be reaped.
asio::awaitable<Result<std::string>> collect(asio::posix::stream_descriptor& out, platform::GroupChild& child,
                                             int& wait_status) {
    std::string output;
    std::vector<char> buffer(16 * 1024);
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n =
            co_await out.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) break;  // end of output
        output.append(buffer.data(), n);
        if (output.size() > kMaxOutput) co_return make_error(Errc::unavailable, "printed too much");
    }
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        Result<std::optional<int>> reaped = child.try_reap();
        if (!reaped) co_return std::move(reaped).error();
        if (*reaped) {
            wait_status = **reaped;
            break;
        }
        timer.expires_after(std::chrono::milliseconds(10));
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return output;
}

}  // namespace

Result<ExecCredential> read_exec_credential(std::string_view output, std::string_view api_version) {
    boost::system::error_code ec;
    json::value parsed = json::parse(output, ec);
    if (ec) return make_error(Errc::invalid_argument, "its output is not JSON");
    const json::object* object = parsed.if_object();
    if (object == nullptr) return make_error(Errc::invalid_argument, "its output is not an ExecCredential");
    const json::value* kind = object->if_contains("kind");
    if (kind == nullptr || !kind->is_string() || kind->get_string() != "ExecCredential")
        return make_error(Errc::invalid_argument, "its output is not an ExecCredential");
    const json::value* version = object->if_contains("apiVersion");
    if (version == nullptr || !version->is_string() || version->get_string() != api_version)
        return make_error(Errc::invalid_argument,
                          "it answered another apiVersion than " + std::string(api_version));
    const json::value* status = object->if_contains("status");
    const json::object* fields = status != nullptr ? status->if_object() : nullptr;
    const json::value* token = fields != nullptr ? fields->if_contains("token") : nullptr;
    if (token == nullptr || !token->is_string() || token->get_string().empty())
        return make_error(Errc::invalid_argument, "it gave no token");
    ExecCredential credential;
    credential.token = std::string(token->get_string());
    if (const json::value* expiry = fields->if_contains("expirationTimestamp");
        expiry != nullptr && expiry->is_string()) {
        std::optional<std::chrono::system_clock::time_point> at = parse_kube_time(expiry->get_string());
        if (!at) return make_error(Errc::invalid_argument, "its expirationTimestamp is not a time");
        credential.expires = *at;
    }
    return credential;
}

asio::awaitable<Result<ExecCredential>> run_exec_plugin(ExecConfig exec, std::string server) {
    const std::string& command = exec.command;
    if (exec.interactive_mode == "Always")
        co_return plugin_error(command, "needs a terminal to ask its questions, and there is none here");
    std::string api_version = exec.api_version.empty() ? std::string(kV1beta1) : exec.api_version;
    if (api_version != kV1 && api_version != kV1beta1)
        co_return plugin_error(command,
                               "asks for " + api_version + ", which is not a known ExecCredential version");

    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        bool replaced = entry.starts_with("KUBERNETES_EXEC_INFO=");
        for (const auto& [name, value] : exec.env)
            if (entry.starts_with(name + "=")) replaced = true;
        if (!replaced) env_text.emplace_back(entry);
    }
    for (const auto& [name, value] : exec.env) {
        std::string entry = name;
        entry += '=';
        entry += value;
        env_text.push_back(std::move(entry));
    }
    env_text.push_back("KUBERNETES_EXEC_INFO=" + exec_info(api_version, exec, server));
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{command};
    for (const std::string& a : exec.args) argv_text.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    Result<platform::Pipe> pipe = platform::open_pipe();
    if (!pipe) co_return plugin_error(command, "could not be started: " + pipe.message());
    SpawnGuard spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, pipe->write.get(), 1);
    posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_setflags(&spawn.attr,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&spawn.attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&spawn.attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&spawn.attr, &defaults);
    pid_t pid = -1;
    const int failed =
        posix_spawnp(&pid, command.c_str(), &spawn.actions, &spawn.attr, argv.data(), envp.data());
    if (failed != 0)
        co_return plugin_error(command, "could not be started: " + std::string(std::strerror(failed)));
    platform::GroupChild child(pid);
    pipe->write.reset();

    asio::posix::stream_descriptor out(co_await asio::this_coro::executor, pipe->read.release());
    int wait_status = -1;
    asio::awaitable<Result<std::string>> run = collect(out, child, wait_status);
    std::optional<Result<std::string>> done = co_await runtime::with_deadline(kPluginLimit, std::move(run));
    if (!done) co_return plugin_error(command, "gave no answer within 30 seconds");
    if (!*done) co_return plugin_error(command, done->message());
    if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
        const std::string code =
            WIFEXITED(wait_status) ? std::to_string(WEXITSTATUS(wait_status)) : "a signal";
        co_return plugin_error(command, "failed (exit " + code + ")");
    }
    Result<ExecCredential> credential = read_exec_credential(**done, api_version);
    if (!credential) co_return plugin_error(command, "gave no usable credential: " + credential.message());
    co_return std::move(*credential);
}

}  // namespace quorv::k8s
