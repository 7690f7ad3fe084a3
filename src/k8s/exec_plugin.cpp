/*
 * Runs a credential plugin as a child process and turns what it prints into a token.
 * run_exec_plugin() refuses what it cannot serve before starting anything, builds the child's
 * environment, waits for the captured run and hands the output to read_exec_credential(). That
 * function gives only the reason of a failure, and run_exec_plugin() puts the plugin's name in
 * front of it. The API version settled at the start is used twice: it is told to the plugin and
 * then demanded of its answer.
 */
#include "k8s/exec_plugin.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <variant>
#include <vector>

#include "k8s/time_text.hpp"
#include "process/capture.hpp"
#include "process/environment.hpp"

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

// The JSON put in KUBERNETES_EXEC_INFO. The cluster part holds the server address alone and is
// present only when the kubeconfig asks for it.
std::string exec_info(std::string_view api_version, const ExecConfig& exec, const std::string& server) {
    json::object spec;
    spec["interactive"] = false;
    if (exec.provide_cluster_info) spec["cluster"] = json::object{{"server", server}};
    json::object info{{"apiVersion", api_version}, {"kind", "ExecCredential"}, {"spec", std::move(spec)}};
    return json::serialize(info);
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
    // The match is exact: an answer in v1beta1 to a request for v1 is refused, though both
    // versions are known here.
    if (version == nullptr || !version->is_string() || version->get_string() != api_version)
        return make_error(Errc::invalid_argument,
                          "it answered another apiVersion than " + std::string(api_version));
    const json::value* status = object->if_contains("status");
    const json::object* fields = status != nullptr ? status->if_object() : nullptr;
    const json::value* token = fields != nullptr ? fields->if_contains("token") : nullptr;
    // A token is the one kind of credential taken, so an answer holding only a client certificate
    // and key fails here too.
    if (token == nullptr || !token->is_string() || token->get_string().empty())
        return make_error(Errc::invalid_argument, "it gave no token");
    ExecCredential credential;
    credential.token = std::string(token->get_string());
    // A missing or non-text expiry leaves the credential without one, but a text that is not a
    // time fails the whole answer.
    if (const json::value* expiry = fields->if_contains("expirationTimestamp");
        expiry != nullptr && expiry->is_string()) {
        std::optional<std::chrono::system_clock::time_point> at = parse_kube_time(expiry->get_string());
        if (!at) return make_error(Errc::invalid_argument, "its expirationTimestamp is not a time");
        credential.expires = *at;
    }
    return credential;
}

// Both parameters are taken by value because the coroutine uses them after it has been suspended;
// the reference to the command points into its own copy.
asio::awaitable<Result<ExecCredential>> run_exec_plugin(ExecConfig exec, std::string server) {
    const std::string& command = exec.command;
    // Refused before the start, since the child has no terminal and a plugin that must ask would
    // get no answer.
    if (exec.interactive_mode == "Always")
        co_return plugin_error(command, "needs a terminal to ask its questions, and there is none here");
    std::string api_version = exec.api_version.empty() ? std::string(kV1beta1) : exec.api_version;
    if (api_version != kV1 && api_version != kV1beta1)
        co_return plugin_error(command,
                               "asks for " + api_version + ", which is not a known ExecCredential version");

    process::Environment env = process::current_environment();
    for (const auto& [name, value] : exec.env) process::set_environment_value(env, name, value);
    // Set after the kubeconfig's own variables, so that an entry of the same name there does not
    // replace it.
    process::set_environment_value(env, "KUBERNETES_EXEC_INFO", exec_info(api_version, exec, server));
    // Standard input is the null device; what it writes on standard error is dropped.
    process::ChildSpec spec{command, exec.args, std::move(env)};
    process::CaptureResult run = co_await process::run_captured(
        std::move(spec), std::chrono::duration_cast<std::chrono::milliseconds>(kPluginLimit));
    if (auto* failed = std::get_if<process::RunFailure>(&run)) {
        // A time-out is told first, then a program that never started, then the remaining failures
        // with the runner's own message.
        if (failed->timed_out) co_return plugin_error(command, "gave no answer within 30 seconds");
        if (!failed->started) co_return plugin_error(command, "could not be started: " + failed->message);
        co_return plugin_error(command, failed->message);
    }
    const process::Captured& done = std::get<process::Captured>(run);
    if (done.out.size() > kMaxOutput) co_return plugin_error(command, "printed too much");
    // The exit code is checked before the output is read, so a credential printed by a failed run
    // is not used.
    if (done.code != 0) co_return plugin_error(command, "failed (exit " + std::to_string(done.code) + ")");
    Result<ExecCredential> credential = read_exec_credential(done.out, api_version);
    if (!credential) co_return plugin_error(command, "gave no usable credential: " + credential.message());
    co_return std::move(*credential);
}

}  // namespace quorv::k8s
