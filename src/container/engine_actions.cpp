#include "container/engine_actions.hpp"

#include <chrono>
#include <utility>

#include "container/engine_api.hpp"
#include "net/url_encode.hpp"

namespace quorv::container {

namespace asio = boost::asio;

namespace {

constexpr std::chrono::seconds kChangeRequestLimit{120};

std::string_view action_word(records::ContainerAction action) {
    switch (action) {
        case records::ContainerAction::start:
            return "start";
        case records::ContainerAction::stop:
            return "stop";
        case records::ContainerAction::restart:
            return "restart";
        case records::ContainerAction::pause:
            return "pause";
        case records::ContainerAction::unpause:
            return "unpause";
        case records::ContainerAction::kill:
            return "kill";
        case records::ContainerAction::remove:
            return "remove";
    }
    return "start";
}

}  // namespace

EngineRequestLine container_action_request(records::ContainerAction action, std::string_view id) {
    const std::string path = "/containers/" + net::encode_path_segment(id);
    if (action == records::ContainerAction::remove)
        return {"DELETE", net::make_target(path, {{"v", "false"}, {"force", "true"}, {"link", "false"}})};
    return {"POST", path + "/" + std::string(action_word(action))};
}

Result<EngineRequestLine> removal_request(std::string_view kind, std::string_view id) {
    const std::string segment = net::encode_path_segment(id);
    if (kind == "image")
        return EngineRequestLine{
            "DELETE", net::make_target("/images/" + segment, {{"force", "false"}, {"noprune", "false"}})};
    if (kind == "volume")
        return EngineRequestLine{"DELETE", net::make_target("/volumes/" + segment, {{"force", "false"}})};
    if (kind == "network") return EngineRequestLine{"DELETE", "/networks/" + segment};
    return make_error(Errc::invalid_argument, "Unknown kind " + std::string(kind));
}

asio::awaitable<Status> send_engine_change(const net::Http1Client& client, std::string prefix,
                                           EngineRequestLine request) {
    net::Http1Request sent;
    sent.method = std::move(request.method);
    sent.target = std::move(prefix) + request.target;
    sent.limit = kChangeRequestLimit;
    QUORV_CO_TRY(auto response, co_await client.send(std::move(sent)));
    QUORV_CO_TRY(auto body, co_await response.body.read_all(kEngineAnswerLimit));
    if (!engine_status_ok(response.status))
        co_return make_error(Errc::refused, engine_status_error(response.status, response.reason, body));
    co_return ok_status();
}

}  // namespace quorv::container
