// The kubeconfig format: the clusters, users and contexts of one text (several YAML documents are
// read as their merge, their lists joined in document order) and the contexts listed for the page.
// One rule for names that occur twice, here and in the client alike: of two clusters or two users
// with one name the later counts; of two contexts the first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace quorv::k8s {

struct KubeClusterBody {
    std::optional<std::string> server;
    std::optional<std::string> certificate_authority;       // a file
    std::optional<std::string> certificate_authority_data;  // Base64 of PEM
    bool insecure_skip_tls_verify = false;
    std::optional<std::string> tls_server_name;
    std::optional<std::string> proxy_url;
};

struct ExecConfig {
    std::string command;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string api_version;
    std::string interactive_mode;  // "Never", "IfAvailable", "Always" or empty
    bool provide_cluster_info = false;
};

struct KubeUserBody {
    std::optional<std::string> client_certificate;       // a file
    std::optional<std::string> client_certificate_data;  // Base64 of PEM
    std::optional<std::string> client_key;
    std::optional<std::string> client_key_data;
    std::optional<std::string> token;
    std::optional<std::string> token_file;
    std::optional<ExecConfig> exec;
};

struct KubeContextBody {
    std::string cluster;
    std::optional<std::string> user;
    std::optional<std::string> ns;
};

template <class Body>
struct Named {
    std::string name;
    std::optional<Body> body;  // none: the entry has no body
};

struct Kubeconfig {
    std::vector<Named<KubeClusterBody>> clusters;
    std::vector<Named<KubeUserBody>> users;
    std::vector<Named<KubeContextBody>> contexts;
    std::optional<std::string> current_context;

    // The later entry of that name (the duplicate rule), or null.
    const Named<KubeClusterBody>* cluster(std::string_view name) const;
    const Named<KubeUserBody>* user(std::string_view name) const;
    // The first context of that name that has a body, or null.
    const KubeContextBody* context(std::string_view name) const;
};

// Reads the text. Failure: the reader's description of the fault (the caller adds its prefix).
Result<Kubeconfig> read_kubeconfig(std::string_view text);

inline constexpr std::string_view kNotKubeconfig = "Not a kubeconfig: ";

struct ContextRow {
    std::string name;
    std::string cluster;
    std::string server;
    std::optional<std::string> ns;
    std::string user;
    bool operator==(const ContextRow&) const = default;
};

struct KubeContexts {
    std::vector<ContextRow> contexts;
    std::optional<std::string> current;
};

// The contexts with a body, in order, each with its cluster's server (the later cluster of a name;
// empty when none or it has no server). Failure: "Not a kubeconfig: {cause}".
Result<KubeContexts> read_kube_contexts(std::string_view text);

}  // namespace quorv::k8s
