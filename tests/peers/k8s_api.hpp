// Test support: the stand-in Kubernetes API server (k8s_api.py, run with /usr/bin/python3 and
// python3-aiohttp) on 127.0.0.1 and ::1 at a free port, with HTTPS from a throwaway test CA made
// with the openssl command, a client certificate that CA signed (user "alice"), and the world it
// serves written as JSON:
//
//   auto api = KubeApi::start();
//   api->set_world(R"({"tokens":["good"],"objects":{"pods":[...]}})");
//   std::string kubeconfig = api->kubeconfig({.token = "good"});
//   api->requests();   // what the client asked, one JSON object per request
//
// The server runs until the object is dropped; only its own pid is killed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/process.hpp"

namespace quorv::testpeers {

// Why the API server cannot run here ("" when it can): /usr/bin/python3, python3-aiohttp or the
// openssl command is missing.
std::string kube_api_skip_reason();

struct KubeconfigOptions {
    std::string server;  // empty: https://127.0.0.1:PORT
    std::string context = "fake";
    std::optional<std::string> token;  // a bearer token
    bool client_certificate = false;   // alice's certificate and key, as data
    bool ca_as_file = false;           // certificate-authority instead of -data
    std::optional<std::string> namespace_;
    std::string extra_cluster;  // more lines of the cluster body (indented by six)
    std::string extra_user;     // more lines of the user body (indented by six)
};

class KubeApi {
  public:
    static std::unique_ptr<KubeApi> start();
    ~KubeApi();
    KubeApi(const KubeApi&) = delete;
    KubeApi& operator=(const KubeApi&) = delete;

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_->path(); }
    std::filesystem::path ca_file() const { return dir() / "ca.pem"; }
    std::filesystem::path foreign_ca_file() const { return dir() / "foreign-ca.pem"; }
    std::filesystem::path client_cert_file() const { return dir() / "client.pem"; }
    std::filesystem::path client_key_file() const { return dir() / "client.key"; }
    // Base64 of a file's bytes, as kubeconfig `*-data` members hold them.
    static std::string base64_file(const std::filesystem::path& file);

    // Replaces what the server serves (read again at every request).
    void set_world(const std::string& json);
    // What it serves now, with the changes the client made (JSON text).
    std::string world() const;
    // A kubeconfig with one cluster, one user and one context.
    std::string kubeconfig(const KubeconfigOptions& options) const;
    // Each request so far, as its JSON line.
    std::vector<std::string> requests() const;
    void clear_requests() const;

  private:
    KubeApi() = default;
    std::unique_ptr<TempDir> dir_;
    std::uint16_t port_ = 0;
    Child child_;
};

}  // namespace quorv::testpeers
