#include "k8s/client_config.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/url/parse.hpp>

#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>

#include "crypto/encoding.hpp"

namespace quorv::k8s {

namespace urls = boost::urls;

namespace {

std::string strip_brackets(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

Result<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error(Errc::io, "could not read " + path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return make_error(Errc::io, "could not read " + path);
    return bytes;
}

// The PEM text of a `*-data` member (Base64) or of the file a `*` member names; none when neither.
Result<std::optional<std::string>> pem_source(const std::optional<std::string>& data,
                                              const std::optional<std::string>& file) {
    if (data && !data->empty()) {
        Result<std::vector<std::uint8_t>> bytes = crypto::base64_decode(*data);
        if (!bytes) return make_error(Errc::invalid_argument, "the data is not valid Base64");
        return std::optional<std::string>(std::string(bytes->begin(), bytes->end()));
    }
    if (file && !file->empty()) {
        QUORV_TRY(std::string bytes, read_file(*file));
        return std::optional<std::string>(std::move(bytes));
    }
    return std::optional<std::string>();
}

// The PEM text holds at least one certificate, and nothing that breaks the reading.
Status check_certificates(const std::string& pem) {
    const std::string failed = "failed to parse PEM-encoded certificates: ";
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    if (!bio) return make_error(Errc::crypto, failed + "out of memory");
    int count = 0;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        X509_free(cert);
        ++count;
    }
    if (count == 0) return make_error(Errc::crypto, failed + "no certificate found");
    return ok_status();
}

Status check_key(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (key == nullptr) return make_error(Errc::crypto, "failed to load client key: no private key found");
    EVP_PKEY_free(key);
    return ok_status();
}

Result<std::uint16_t> port_of(std::string_view text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535)
        return make_error(Errc::invalid_argument, "invalid port");
    return static_cast<std::uint16_t>(value);
}

Result<ProxyAddress> parse_proxy_url(std::string_view text) {
    auto parsed = urls::parse_uri(text);
    if (!parsed) return make_error(Errc::invalid_argument, parsed.error().message());
    ProxyAddress proxy;
    const std::string scheme(parsed->scheme());
    if (scheme == "http") {
        proxy.kind = ProxyAddress::Kind::http;
    } else if (scheme == "socks5" || scheme == "socks5h") {
        proxy.kind = ProxyAddress::Kind::socks5;
    } else {
        return make_error(Errc::invalid_argument, "unsupported proxy scheme " + scheme);
    }
    if (!parsed->has_authority() || parsed->host().empty())
        return make_error(Errc::invalid_argument, "no host");
    proxy.host = strip_brackets(std::string(parsed->encoded_host_address()));
    if (parsed->has_port()) {
        QUORV_TRY(proxy.port, port_of(parsed->port()));
    } else {
        proxy.port = proxy.kind == ProxyAddress::Kind::http ? 80 : 1080;
    }
    if (parsed->has_userinfo()) {
        proxy.username = std::string(parsed->user());
        if (parsed->has_password()) proxy.password = std::string(parsed->password());
    }
    return proxy;
}

}  // namespace

std::string ServerAddress::text() const {
    return scheme + "://" + authority + (path.empty() ? "/" : path);
}

Result<ServerAddress> parse_server_url(std::string_view text) {
    std::string full(text);
    if (full.find("://") == std::string::npos) full = "https://" + full;
    auto parsed = urls::parse_uri(full);
    if (!parsed) return make_error(Errc::invalid_argument, parsed.error().message());
    ServerAddress out;
    out.scheme = std::string(parsed->scheme());
    if (out.scheme != "http" && out.scheme != "https")
        return make_error(Errc::invalid_argument, "unsupported scheme " + out.scheme);
    if (!parsed->has_authority() || parsed->host().empty())
        return make_error(Errc::invalid_argument, "no host");
    out.host = strip_brackets(std::string(parsed->encoded_host_address()));
    out.authority = std::string(parsed->encoded_authority());
    if (parsed->has_port()) {
        QUORV_TRY(out.port, port_of(parsed->port()));
    } else {
        out.port = out.scheme == "http" ? 80 : 443;
    }
    out.path = std::string(parsed->encoded_path());
    if (parsed->has_query()) out.path += "?" + std::string(parsed->encoded_query());
    return out;
}

Result<ClientConfig> resolve_client_config(const Kubeconfig& config, std::string_view context) {
    const KubeContextBody* ctx = config.context(context);
    if (ctx == nullptr)
        return make_error(Errc::not_found, "failed to load current context: " + std::string(context));
    const Named<KubeClusterBody>* cluster = config.cluster(ctx->cluster);
    if (cluster == nullptr || !cluster->body)
        return make_error(Errc::not_found, "failed to load the cluster of context: " + ctx->cluster);
    const KubeClusterBody& body = *cluster->body;
    if (!body.server || body.server->empty())
        return make_error(Errc::invalid_argument, "cluster url is missing on selected cluster");

    ClientConfig out;
    Result<ServerAddress> server = parse_server_url(*body.server);
    if (!server)
        return make_error(Errc::invalid_argument, "failed to parse cluster url: " + server.message());
    out.server = std::move(*server);
    out.default_namespace = ctx->ns && !ctx->ns->empty() ? *ctx->ns : "default";
    if (body.tls_server_name && !body.tls_server_name->empty()) out.tls_server_name = body.tls_server_name;
    out.insecure_skip_tls_verify = body.insecure_skip_tls_verify;
    if (body.proxy_url && !body.proxy_url->empty()) {
        Result<ProxyAddress> proxy = parse_proxy_url(*body.proxy_url);
        if (!proxy)
            return make_error(Errc::invalid_argument, "failed to parse proxy url: " + proxy.message());
        out.proxy = std::move(*proxy);
    }

    Result<std::optional<std::string>> ca =
        pem_source(body.certificate_authority_data, body.certificate_authority);
    if (!ca)
        return make_error(Errc::invalid_argument, "failed to load certificate authority: " + ca.message());
    if (*ca) {
        QUORV_CHECK(check_certificates(**ca));
        out.ca_pem = std::move(*ca);
    }

    const Named<KubeUserBody>* user = ctx->user ? config.user(*ctx->user) : nullptr;
    if (user == nullptr || !user->body) return out;  // no credentials
    const KubeUserBody& who = *user->body;
    Result<std::optional<std::string>> cert = pem_source(who.client_certificate_data, who.client_certificate);
    if (!cert)
        return make_error(Errc::invalid_argument, "failed to load client certificate: " + cert.message());
    Result<std::optional<std::string>> key = pem_source(who.client_key_data, who.client_key);
    if (!key) return make_error(Errc::invalid_argument, "failed to load client key: " + key.message());
    if (*cert && *key) {
        QUORV_CHECK(check_certificates(**cert));
        QUORV_CHECK(check_key(**key));
        out.client_cert_pem = std::move(*cert);
        out.client_key_pem = std::move(*key);
    }
    if (who.token && !who.token->empty()) out.token = who.token;
    if (who.token_file && !who.token_file->empty()) out.token_file = who.token_file;
    out.exec = who.exec;
    return out;
}

}  // namespace quorv::k8s
