#include "k8s/changes.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <ctime>
#include <utility>

#include "k8s/manifest_document.hpp"

namespace quorv::k8s {

namespace asio = boost::asio;
namespace json = boost::json;

std::string restart_time(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

asio::awaitable<Result<std::string>> get_object_yaml(const ApiClient& client, Kind kind,
                                                     std::optional<std::string> ns, std::string name) {
    QUORV_CO_TRY(std::string path, object_path(kind, ns, name));
    QUORV_CO_TRY(std::string answer, co_await client.get_text(std::move(path)));
    co_return object_yaml(answer);
}

asio::awaitable<Status> replace_object_yaml(const ApiClient& client, Kind kind, std::optional<std::string> ns,
                                            std::string name, std::string yaml) {
    QUORV_CO_TRY(std::string body, replacement_body(yaml, name));
    QUORV_CO_TRY(std::string path, object_path(kind, ns, name));
    QUORV_CO_TRY(json::value answer,
                 co_await client.send_json("PUT", std::move(path), "application/json", std::move(body)));
    (void)answer;  // the stored object
    co_return ok_status();
}

asio::awaitable<Status> delete_object(const ApiClient& client, Kind kind, std::optional<std::string> ns,
                                      std::string name) {
    QUORV_CO_TRY(std::string path, object_path(kind, ns, name));
    QUORV_CO_TRY(json::value answer,
                 co_await client.send_json("DELETE", std::move(path), "application/json", "{}"));
    (void)answer;  // the object (deletion pending) or a Status: both are done
    co_return ok_status();
}

asio::awaitable<Status> scale_object(const ApiClient& client, Kind kind, std::string ns, std::string name,
                                     std::int32_t replicas) {
    if (kind != Kind::Deployment && kind != Kind::StatefulSet)
        co_return make_error(Errc::invalid_argument,
                             "A " + std::string(kind_api(kind).name) + " cannot be scaled");
    if (replicas < 0) co_return make_error(Errc::invalid_argument, "Replicas cannot be negative");
    const json::value body = {{"spec", {{"replicas", replicas}}}};
    QUORV_CO_TRY(std::string path, object_path(kind, std::optional<std::string>(std::move(ns)), name));
    QUORV_CO_TRY(json::value answer,
                 co_await client.send_json("PATCH", std::move(path), "application/merge-patch+json",
                                           json::serialize(body)));
    (void)answer;
    co_return ok_status();
}

asio::awaitable<Status> restart_object(const ApiClient& client, Kind kind, std::string ns, std::string name,
                                       std::chrono::system_clock::time_point now) {
    if (kind != Kind::Deployment && kind != Kind::StatefulSet && kind != Kind::DaemonSet)
        co_return make_error(Errc::invalid_argument,
                             "A " + std::string(kind_api(kind).name) + " cannot be restarted");
    json::object annotations;
    annotations["kubectl.kubernetes.io/restartedAt"] = restart_time(now);
    const json::value body = {
        {"spec", {{"template", {{"metadata", {{"annotations", std::move(annotations)}}}}}}}};
    QUORV_CO_TRY(std::string path, object_path(kind, std::optional<std::string>(std::move(ns)), name));
    QUORV_CO_TRY(json::value answer,
                 co_await client.send_json("PATCH", std::move(path), "application/strategic-merge-patch+json",
                                           json::serialize(body)));
    (void)answer;
    co_return ok_status();
}

}  // namespace quorv::k8s
