// The client configuration of one kubeconfig context: the API server address, how its certificate
// is checked, the credentials, the proxy and the default namespace, with every file the kubeconfig
// names read and every certificate decoded. Only the kubeconfig text is consulted (no file of the
// machine, no in-cluster configuration).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "k8s/kubeconfig.hpp"

namespace quorv::k8s {

struct ServerAddress {
    std::string scheme;      // "http" or "https" (https when the text has none)
    std::string host;        // without the brackets of an IPv6 literal
    std::uint16_t port = 0;  // the explicit port, else 80 for http and 443 otherwise
    std::string path;        // "" or "/..." as written, with any query
    std::string authority;   // as written
    // scheme "://" authority path ("/" when the path is empty)
    std::string text() const;
};

struct ProxyAddress {
    enum class Kind { http, socks5 } kind = Kind::http;
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::string> username;
    std::optional<std::string> password;
};

struct ClientConfig {
    ServerAddress server;
    std::string default_namespace;  // the context's, or "default"
    // TLS: the name the server's certificate must carry (the host when none is given).
    std::optional<std::string> tls_server_name;
    bool insecure_skip_tls_verify = false;
    std::optional<std::string> ca_pem;           // none: the system's trust roots
    std::optional<std::string> client_cert_pem;  // with client_key_pem
    std::optional<std::string> client_key_pem;
    std::optional<std::string> token;
    std::optional<std::string> token_file;
    std::optional<ExecConfig> exec;
    std::optional<ProxyAddress> proxy;
};

// Parses a server address ("https://host:port/path"; a text without "://" is taken as https).
// Failure: the parser's description of the fault.
Result<ServerAddress> parse_server_url(std::string_view text);

// The configuration of `context`. Failures are the kubeconfig's own texts: "failed to load current
// context: {context}", "failed to load the cluster of context: {cluster}", "cluster url is missing
// on selected cluster", "failed to parse cluster url: {cause}", "failed to parse proxy url:
// {cause}", "failed to load certificate authority: {cause}", "failed to load client certificate:
// {cause}", "failed to load client key: {cause}", "failed to parse PEM-encoded certificates:
// {cause}".
Result<ClientConfig> resolve_client_config(const Kubeconfig& config, std::string_view context);

}  // namespace quorv::k8s
