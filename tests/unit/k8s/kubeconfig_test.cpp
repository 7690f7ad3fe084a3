// The kubeconfig reader: merged documents, the one rule for names that occur twice, contexts
// without a body, the current context, refusals of texts that are not kubeconfigs, and the
// kubeconfig failure texts of resolving a context (the nine the user sees, exactly).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "k8s/client_config.hpp"
#include "k8s/kubeconfig.hpp"

namespace quorv::k8s {
namespace {

// Feeds kubeconfig texts to two readers and then resolves contexts against the result.
// read_kube_contexts gives rows for display, with each context already joined to its cluster's
// server, while read_kubeconfig gives a Kubeconfig whose entries are looked up by name.
// resolve_client_config takes that Kubeconfig and a context name and yields the connection
// settings or a failure sentence. The texts are built inline, and the failure tests compare the
// start of the message.
TEST(KubeContexts, MergesDocumentsAndKeepsOneRuleForDuplicateNames) {
    const std::string text = R"(apiVersion: v1
clusters:
- name: c1
  cluster: {server: "https://first:6443"}
- name: c2
contexts:
- name: one
  context: {cluster: c1, user: u1, namespace: shop}
- name: bodiless
current-context: one
---
clusters:
- name: c1
  cluster: {server: "https://later:6443"}
contexts:
- name: one
  context: {cluster: c2}
- name: two
  context: {cluster: missing, user: u2}
current-context: two
)";
    Result<KubeContexts> read = read_kube_contexts(text);
    ASSERT_TRUE(read.ok()) << read.message();
    // Four context entries give three rows: the one without a body is left out, and both entries
    // named "one" are kept.
    ASSERT_EQ(read->contexts.size(), 3U);
    // The context comes from the first document but the server from the second, so clusters must
    // be merged before the rows are joined to them.
    EXPECT_EQ(read->contexts[0], (ContextRow{"one", "c1", "https://later:6443", "shop", "u1"}));
    // Cluster c2 exists without a body, so the server is empty rather than an error; the next row
    // shows the same for a cluster that is not defined at all.
    EXPECT_EQ(read->contexts[1], (ContextRow{"one", "c2", "", std::nullopt, ""}));
    EXPECT_EQ(read->contexts[2], (ContextRow{"two", "missing", "", std::nullopt, "u2"}));
    // The first current-context counts, unlike clusters, where the later entry replaces the
    // earlier one.
    EXPECT_EQ(read->current, std::optional<std::string>("one"));

    Result<Kubeconfig> config = read_kubeconfig(text);
    ASSERT_TRUE(config.ok());
    ASSERT_NE(config->context("one"), nullptr);
    EXPECT_EQ(config->context("one")->cluster, "c1");  // contexts: the first
    EXPECT_EQ(config->cluster("c1")->body->server,
              std::optional<std::string>("https://later:6443"));  // the later
    // An entry without a body is looked up as if it were absent, so callers must expect a null
    // pointer.
    EXPECT_EQ(config->context("bodiless"), nullptr);
}

TEST(KubeContexts, RefusesTextsThatAreNoKubeconfig) {
    for (const char* text :
         {"clusters: [unclosed", "- a list", "clusters: 3", "contexts:\n- context: {cluster: c}\n",
          "contexts:\n- name: x\n  context: {user: u}\n", "clusters:\n- name: c\n  cluster: [1]\n", ",",
          "clusters: []\n,\n"}) {
        Result<KubeContexts> read = read_kube_contexts(text);
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_TRUE(read.message().starts_with("Not a kubeconfig: ")) << read.message();
    }
    // A document that has neither clusters nor contexts is still a kubeconfig, just an empty one.
    Result<KubeContexts> empty = read_kube_contexts("apiVersion: v1\nkind: Config\n");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->contexts.empty());
    EXPECT_EQ(empty->current, std::nullopt);
}

// Both bodies are pasted in under their key, so they must be indented by four spaces and end with
// a line break. Context x joins the two, and context lost names a cluster that is not defined.
std::string config_with(const std::string& cluster_body, const std::string& user_body) {
    return "clusters:\n- name: c\n  cluster:\n" + cluster_body + "users:\n- name: u\n  user:\n" + user_body +
           "contexts:\n- name: x\n  context: {cluster: c, user: u}\n- name: lost\n  context: {cluster: "
           "nowhere}\n";
}

// The last character of starts_with carries meaning: a trailing space marks a prefix with details
// after it, and any other ending means the whole message.
struct FailureCase {
    std::string cluster;
    std::string user;
    std::string context;
    std::string starts_with;
};

TEST(KubeClientConfig, ResolvingGivesTheKubeconfigFailureTexts) {
    const std::string server = "    server: https://127.0.0.1:6443\n";
    const std::string user = "    token: t\n";
    // Each row spoils one thing and leaves the rest valid, so the message shows which step failed.
    // The row with client-certificate-data expects the key's failure, so the certificate's content
    // must not be reported before the key file is tried.
    const std::vector<FailureCase> cases = {
        {server, user, "nope", "failed to load current context: nope"},
        {server, user, "lost", "failed to load the cluster of context: nowhere"},
        {"    insecure-skip-tls-verify: true\n", user, "x", "cluster url is missing on selected cluster"},
        {"    server: \"https://[::1\"\n", user, "x", "failed to parse cluster url: "},
        {server + "    proxy-url: \"ftp://proxy:21\"\n", user, "x", "failed to parse proxy url: "},
        {server + "    certificate-authority: /nonexistent/ca.pem\n", user, "x",
         "failed to load certificate authority: "},
        {server, "    client-certificate: /nonexistent/c.pem\n    client-key: /nonexistent/k.pem\n", "x",
         "failed to load client certificate: "},
        {server,
         "    client-certificate-data: " + std::string("bm90IGEgY2VydA==") +
             "\n    client-key: /nonexistent/k\n",
         "x", "failed to load client key: "},
        {server + "    certificate-authority-data: bm90IGEgY2VydA==\n", user, "x",
         "failed to parse PEM-encoded certificates: "},
    };
    for (const FailureCase& c : cases) {
        Result<Kubeconfig> config = read_kubeconfig(config_with(c.cluster, c.user));
        // Reading must succeed even for the spoiled rows, since addresses and files are judged
        // when a context is resolved.
        ASSERT_TRUE(config.ok()) << config.message();
        Result<ClientConfig> resolved = resolve_client_config(*config, c.context);
        ASSERT_FALSE(resolved.ok()) << c.starts_with;
        EXPECT_TRUE(resolved.message().starts_with(c.starts_with)) << resolved.message();
        if (c.starts_with.back() != ' ') {
            EXPECT_EQ(resolved.message(), c.starts_with);
        }
    }
}

TEST(KubeClientConfig, ServerAddressesKeepTheirPathAndDefaultTheirPort) {
    Result<ServerAddress> plain = parse_server_url("http://example.test");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->port, 80);
    // The default port is filled into the port field but left out of the text, and an empty path
    // becomes "/".
    EXPECT_EQ(plain->text(), "http://example.test/");
    Result<ServerAddress> v6 = parse_server_url("https://[fd00::1]:6443/prefix/a");
    ASSERT_TRUE(v6.ok());
    // The brackets of an IPv6 address are taken off for the host and put back by text().
    EXPECT_EQ(v6->host, "fd00::1");
    EXPECT_EQ(v6->port, 6443);
    EXPECT_EQ(v6->text(), "https://[fd00::1]:6443/prefix/a");
    Result<ServerAddress> bare = parse_server_url("10.0.0.1:6443");
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->scheme, "https");
}

TEST(KubeClientConfig, DefaultNamespaceAndCredentials) {
    const std::filesystem::path token_file = std::filesystem::temp_directory_path() / "quorv-k8s-token";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(token_file) << "from-file\n";
    Result<Kubeconfig> config = read_kubeconfig(
        "clusters:\n- name: c\n  cluster: {server: 'https://h'}\nusers:\n- name: u\n  user: {tokenFile: " +
        token_file.string() +
        ", username: a, password: b}\ncontexts:\n- name: x\n  context: {cluster: c, user: u}\n");
    ASSERT_TRUE(config.ok()) << config.message();
    Result<ClientConfig> resolved = resolve_client_config(*config, "x");
    ASSERT_TRUE(resolved.ok()) << resolved.message();
    EXPECT_EQ(resolved->default_namespace, "default");
    EXPECT_EQ(resolved->token_file, std::optional<std::string>(token_file.string()));
    // Resolving keeps the path of the token file and does not put its content into token.
    EXPECT_EQ(resolved->token, std::nullopt);
    std::filesystem::remove(token_file);
}

}  // namespace
}  // namespace quorv::k8s
