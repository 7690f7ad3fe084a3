#include "container/engine_api.hpp"

#include <chrono>
#include <utility>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "container/listing.hpp"
#include "net/url_encode.hpp"
#include "sessions/sorted_json.hpp"

namespace quorv::container {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

// The request time limit of every engine request.
constexpr std::chrono::seconds kRequestLimit{120};

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Every container, stopped ones too, without sizes.
std::string containers_target() {
    return net::make_target("/containers/json", {{"all", "true"}, {"size", "false"}});
}

// Top-level images without shared sizes, digests or manifests.
std::string images_target() {
    return net::make_target(
        "/images/json",
        {{"all", "false"}, {"shared-size", "false"}, {"digests", "false"}, {"manifests", "false"}});
}

}  // namespace

bool engine_status_ok(unsigned status) {
    return (status >= 200 && status <= 299) || status == 304 || status == 101;
}

std::string engine_status_error(unsigned status, std::string_view reason, std::string_view body) {
    std::string message;
    boost::system::error_code ec;
    const json::value value = json::parse(body, ec);
    if (!ec && value.is_object()) {
        if (const auto* text = value.get_object().if_contains("message");
            text != nullptr && text->is_string())
            message = text->get_string();
    }
    if (message.empty()) message = trimmed(body);
    if (message.empty()) message = reason;
    return "Docker responded with status code " + std::to_string(status) + ": " + message;
}

Status engine_object_ref(std::string_view kind, std::string_view id) {
    bool usable = !id.empty();
    for (std::size_t start = 0; usable;) {
        const std::size_t slash = id.find('/', start);
        const std::string_view part =
            id.substr(start, slash == std::string_view::npos ? slash : slash - start);
        usable = !part.empty() && part != "." && part != "..";
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (usable) return ok_status();
    return make_error(Errc::not_found, "No such " + std::string(kind) + ": " + std::string(id));
}

asio::awaitable<Result<std::string>> engine_get(const net::Http1Client& client, std::string prefix,
                                                std::string target) {
    net::Http1Request request;
    request.method = "GET";
    request.target = std::move(prefix) + target;
    request.limit = kRequestLimit;
    QUORV_CO_TRY(auto response, co_await client.send(std::move(request)));
    QUORV_CO_TRY(auto body, co_await response.body.read_all(kEngineAnswerLimit));
    if (!engine_status_ok(response.status))
        co_return make_error(Errc::refused, engine_status_error(response.status, response.reason, body));
    co_return body;
}

asio::awaitable<Result<std::vector<records::ContainerInfo>>> list_containers(const net::Http1Client& client,
                                                                             std::string prefix) {
    QUORV_CO_TRY(auto body, co_await engine_get(client, std::move(prefix), containers_target()));
    co_return parse_container_list(body);
}

asio::awaitable<Result<std::vector<records::ImageInfo>>> list_images(const net::Http1Client& client,
                                                                     std::string prefix) {
    QUORV_CO_TRY(auto body, co_await engine_get(client, std::move(prefix), images_target()));
    co_return parse_image_list(body);
}

asio::awaitable<Result<std::vector<records::VolumeInfo>>> list_volumes(const net::Http1Client& client,
                                                                       std::string prefix) {
    QUORV_CO_TRY(auto body, co_await engine_get(client, std::move(prefix), std::string("/volumes")));
    co_return parse_volume_list(body);
}

asio::awaitable<Result<std::vector<records::NetworkInfo>>> list_networks(const net::Http1Client& client,
                                                                         std::string prefix) {
    QUORV_CO_TRY(auto body, co_await engine_get(client, std::move(prefix), std::string("/networks")));
    co_return parse_network_list(body);
}

Result<std::string> inspect_target(std::string_view kind, std::string_view id) {
    const std::string segment = net::encode_path_segment(id);
    if (kind == "container") return "/containers/" + segment + "/json";
    if (kind == "image") return "/images/" + segment + "/json";
    if (kind == "volume") return "/volumes/" + segment;
    if (kind == "network") return "/networks/" + segment;
    return make_error(Errc::invalid_argument, "Unknown kind " + std::string(kind));
}

Result<std::string> inspect_text(std::string_view answer) {
    boost::system::error_code ec;
    const json::value value = json::parse(answer, ec);
    if (ec)
        return make_error(Errc::invalid_argument, "The engine's answer could not be read: " + ec.message());
    std::string text;
    sessions::write_sorted_json_indented(text, value);
    return text;
}

asio::awaitable<Result<std::string>> inspect_resource(const net::Http1Client& client, std::string prefix,
                                                      std::string kind, std::string id) {
    QUORV_CO_TRY(auto target, inspect_target(kind, id));
    QUORV_CO_CHECK(engine_object_ref(kind, id));
    QUORV_CO_TRY(auto body, co_await engine_get(client, std::move(prefix), std::move(target)));
    co_return inspect_text(body);
}

}  // namespace quorv::container
