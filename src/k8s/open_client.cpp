/*
 * Opens a cluster from kubeconfig text: it resolves the context, chooses a direct or tunnelled
 * endpoint, builds the client and asks for /version before handing it over. A client is thus
 * returned only after the server has answered. Failures come back as error results, and
 * parse_server_address separately splits an address into host and port.
 */
#include "k8s/open_client.hpp"

#include <boost/url/parse.hpp>

#include <utility>

namespace quorv::k8s {

namespace asio = boost::asio;
namespace json = boost::json;

Result<HostPort> parse_server_address(std::string_view server) {
    auto parsed = boost::urls::parse_uri(server);
    if (!parsed) return make_error(Errc::invalid_argument, "Not a server address: " + std::string(server));
    if (!parsed->has_authority() || parsed->host().empty())
        return make_error(Errc::invalid_argument, "No host in " + std::string(server));
    HostPort out;
    out.host = std::string(parsed->encoded_host_address());
    // Brackets belong to the URL and not to the address: "[::1]" becomes "::1".
    if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
    if (parsed->has_port() && !parsed->port().empty()) {
        out.port = parsed->port_number();
        // port_number() gives 0 for a number beyond 16 bits, so a 0 that was not written as "0"
        // means a port such as 70000.
        if (out.port == 0 && parsed->port() != "0")
            return make_error(Errc::invalid_argument, "Not a server address: " + std::string(server));
    } else {
        out.port = parsed->scheme() == "http" ? 80 : 443;
    }
    return out;
}

std::string unreachable_text(std::string_view server, std::string_view cause) {
    return "Could not reach the API server at " + std::string(server) + ": " + std::string(cause);
}

// The strings and the tunnel are taken by value, because the coroutine can be suspended after its
// caller's own arguments are gone.
asio::awaitable<Result<OpenCluster>> open_kube_client(std::string kubeconfig, std::string context,
                                                      std::shared_ptr<tunnel::RouteTunnel> tunnel) {
    Result<Kubeconfig> config = read_kubeconfig(kubeconfig);
    if (!config) co_return make_error(Errc::invalid_argument, std::string(kNotKubeconfig) + config.message());
    QUORV_CO_TRY(ClientConfig client_config, resolve_client_config(*config, context));
    // Taken now, as client_config is moved into the client before the error text needs it.
    const std::string server_text = client_config.server.text();

    Endpoint endpoint;
    endpoint.tls = client_config.server.scheme == "https";
    // Names the real server even when the connection goes to the loopback end of a tunnel, where
    // the certificate would not match 127.0.0.1.
    endpoint.tls_name = client_config.tls_server_name.value_or(client_config.server.host);
    if (tunnel) {
        endpoint.host = "127.0.0.1";
        endpoint.port = tunnel->local_port();
    } else {
        endpoint.host = client_config.server.host;
        endpoint.port = client_config.server.port;
        // Set only without a tunnel, so a tunnelled connection does not use the configured proxy.
        endpoint.proxy = client_config.proxy;
    }
    std::string default_namespace = client_config.default_namespace;
    QUORV_CO_TRY(std::shared_ptr<ApiClient> client,
                 ApiClient::build(std::move(client_config), std::move(endpoint)));

    Result<json::value> version = co_await client->get_json("/version");
    if (!version) {
        // Only network errors get the "Could not reach" wording; any other error is passed on
        // unchanged.
        if (version.error().is(Errc::network))
            co_return make_error(Errc::network, unreachable_text(server_text, version.message()));
        co_return std::move(version).error();
    }
    const json::object* object = version->if_object();
    // An answer that is not a JSON object leaves this null and gets the same refusal as a missing
    // gitVersion.
    const json::value* git = object != nullptr ? object->if_contains("gitVersion") : nullptr;
    if (git == nullptr || !git->is_string())
        co_return make_error(Errc::invalid_argument, "The server's version answer has no gitVersion");
    OpenCluster open;
    open.client = std::move(client);
    open.context = std::move(context);
    open.default_namespace = std::move(default_namespace);
    open.version = std::string(git->get_string());
    // The result shares ownership of the tunnel, so the local port the client uses stays open
    // while the result holds it.
    open.tunnel = std::move(tunnel);
    co_return open;
}

}  // namespace quorv::k8s
