/*
 * Runs one API server per test suite and drives the command dispatcher against it with JSON
 * argument strings. SetUpTestSuite either starts the server or records why it cannot, and SetUp
 * and TearDown both follow that recorded reason. Each test starts with a fresh world, an empty
 * request record and Kubernetes on, and ends with Kubernetes off and a check of the recorded
 * requests. The opening helper saves a cluster first, because k8s_open takes the id that the save
 * answers.
 */
#include "kube_fixture.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "peers/sshd.hpp"
#include "sessions/catalog.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::k8s_test {

namespace json = boost::json;

std::unique_ptr<testpeers::KubeApi> KubeCommands::api_;
std::string KubeCommands::skip_reason_;

// Serializing escapes quotes and line feeds, so a kubeconfig of many lines can be spliced into
// JSON: a"b becomes "a\"b", outer quotes included.
std::string quoted(const std::string& text) {
    return json::serialize(json::value(text));
}

void KubeCommands::SetUpTestSuite() {
    skip_reason_ = testpeers::kube_api_skip_reason();
    if (skip_reason_.empty()) api_ = testpeers::KubeApi::start();
}

void KubeCommands::TearDownTestSuite() {
    api_.reset();
}

void KubeCommands::SetUp() {
    if (!skip_reason_.empty()) QUORV_SKIP_UNLESS_CI(skip_reason_);
    api_->set_world(R"({"tokens":["good"],"forbidden_tokens":["bad"]})");
    // Must come before the test body, since TearDown judges whatever the record holds by then.
    api_->clear_requests();
    switch_kubernetes(true);
}

void KubeCommands::TearDown() {
    // GoogleTest runs TearDown even after a skipped SetUp, and then api_ is null and requests()
    // would dereference it.
    if (!skip_reason_.empty()) return;
    switch_kubernetes(false);
    // Whatever a test did, the commands reach a whole collection only to list it.
    for (const json::value& r : requests()) {
        if (!r.at("collection").as_bool()) continue;
        EXPECT_EQ(r.at("method"), "GET") << json::serialize(r);
        // A watch is a GET too, so the method check alone would let it pass.
        EXPECT_EQ(std::string(r.at("query").as_string()).find("watch="), std::string::npos)
            << json::serialize(r);
    }
}

void KubeCommands::switch_kubernetes(bool on) {
    ok("devops_set_enabled",
       std::string(R"({"tool":"kubernetes","enabled":)") + (on ? "true" : "false") + "}");
}

// `more` is spliced in just before the closing brace, so it must be empty or begin with a comma.
std::string KubeCommands::save(const std::string& kubeconfig, const std::string& context,
                               const std::string& more) {
    const std::string args =
        R"({"id":"","name":"test","yaml":)" + quoted(kubeconfig) + R"(,"context":)" + quoted(context) +
        R"(,"route":{"kind":"direct"},"environment":"none","readOnly":false)" + more + "}";
    return std::string(ok("k8s_cluster_save", args).at("id").as_string());
}

std::string KubeCommands::open(const std::string& kubeconfig, const std::string& more) {
    const std::string id = save(kubeconfig, "fake", more);
    json::value opened = ok("k8s_open", R"({"clusterId":")" + id + R"("})");
    return std::string(opened.at("key").as_string());
}

std::string KubeCommands::good_kubeconfig() const {
    testpeers::KubeconfigOptions options;
    options.token = "good";
    return api_->kubeconfig(options);
}

std::vector<json::value> KubeCommands::requests() const {
    std::vector<json::value> out;
    for (const std::string& line : api_->requests()) out.push_back(json::parse(line));
    return out;
}

std::string KubeCommands::save_ssh_session(const std::string& name, std::uint16_t port) {
    sessions::NewSession s;
    s.name = name;
    s.host = "127.0.0.1";
    s.port = port;
    s.username = testpeers::kPasswordUser;
    s.kind = sessions::SessionKind::ssh;
    s.auth_method =
        sessions::AuthMethod{sessions::auth::Password{std::string(testpeers::kPassword), std::nullopt}};
    std::string id;
    // The lambda captures locals by reference, which holds because block_on finishes before they
    // leave scope. If the creation fails, the test is marked failed but goes on with an empty id.
    shell->runtime().block_on([&]() -> boost::asio::awaitable<void> {
        auto vault = co_await state->vault_lock->lock();
        auto created = co_await sessions::create_session(vault->manager, std::move(s));
        EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.message());
        if (created) id = created->id;
    }());
    return id;
}

}  // namespace quorv::k8s_test
