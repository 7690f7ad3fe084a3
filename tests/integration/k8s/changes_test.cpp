// Changing objects: the read-only guard before anything else, delete with "{}" (an object still
// pending and a Status both count as done), scale as a JSON merge patch of the object itself,
// restart as a strategic merge patch stamping the time, and the refusals of kinds ("A Ingress"
// kept: the article is always "A").
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <regex>
#include <string>
#include <vector>

#include "kube_fixture.hpp"

namespace quorv::k8s_test {
namespace {

namespace json = boost::json;

using Changes = KubeCommands;

constexpr const char* kChangeWorld = R"({"tokens":["good"],"objects":{
  "deployments":[{"metadata":{"name":"web","namespace":"shop"},"spec":{"replicas":3,
    "template":{"metadata":{"annotations":{"keep":"me"}}}}}],
  "secrets":[{"metadata":{"name":"token","namespace":"shop"}},
             {"metadata":{"name":"held","namespace":"shop","finalizers":["x"]}}]}})";

std::string change_args(const std::string& key, const std::string& rest) {
    return R"({"key":")" + key + "\"," + rest + "}";
}

TEST_F(Changes, ScaleRestartAndDeleteSendOneRequestEach) {
    api().set_world(kChangeWorld);
    const std::string key = open(good_kubeconfig());
    api().clear_requests();

    EXPECT_TRUE(ok("k8s_scale",
                   change_args(key, R"("kind":"Deployment","namespace":"shop","name":"web","replicas":0)"))
                    .is_null());
    EXPECT_TRUE(ok("k8s_restart", change_args(key, R"("kind":"Deployment","namespace":"shop","name":"web")"))
                    .is_null());
    EXPECT_TRUE(
        ok("k8s_delete", change_args(key, R"("kind":"Secret","namespace":"","name":"token")")).is_null());
    EXPECT_TRUE(
        ok("k8s_delete", change_args(key, R"("kind":"Secret","namespace":"shop","name":"held")")).is_null());
    EXPECT_EQ(rejected("k8s_delete", change_args(key, R"("kind":"Secret","name":"token")")),
              R"(secrets "token" not found (404))");

    const std::vector<json::value> seen = requests();
    ASSERT_EQ(seen.size(), 5U);
    EXPECT_EQ(seen[0].at("method"), "PATCH");
    EXPECT_EQ(seen[0].at("path"), "/apis/apps/v1/namespaces/shop/deployments/web");
    EXPECT_EQ(seen[0].at("contentType"), "application/merge-patch+json");
    EXPECT_EQ(seen[0].at("accept"), "application/json");
    EXPECT_EQ(seen[0].at("body"), R"({"spec":{"replicas":0}})");
    EXPECT_EQ(seen[1].at("contentType"), "application/strategic-merge-patch+json");
    const std::string restart(seen[1].at("body").as_string());
    EXPECT_TRUE(std::regex_match(
        restart,
        std::regex(R"(\{"spec":\{"template":\{"metadata":\{"annotations":)"
                   R"(\{"kubectl.kubernetes.io/restartedAt":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\}\}\}\}\})")))
        << restart;
    EXPECT_EQ(seen[2].at("method"), "DELETE");
    EXPECT_EQ(seen[2].at("path"), "/api/v1/secrets/token");
    EXPECT_EQ(seen[2].at("body"), "{}");
    EXPECT_EQ(seen[3].at("path"), "/api/v1/namespaces/shop/secrets/held");
    for (const json::value& r : seen) EXPECT_EQ(r.at("query"), "");
    for (const json::value& r : seen) EXPECT_FALSE(r.at("collection").as_bool()) << json::serialize(r);

    const json::value workloads = ok("k8s_workloads", change_args(key, R"("namespace":"shop")"));
    EXPECT_EQ(workloads.at(0).at("desired"), 0);
}

TEST_F(Changes, KindsThatCannotAndReadOnlyClustersRefuseFirst) {
    api().set_world(kChangeWorld);
    const std::string key = open(good_kubeconfig());
    api().clear_requests();
    struct Case {
        const char* command;
        std::string rest;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"k8s_scale", R"("kind":"Pod","namespace":"shop","name":"x","replicas":-1)",
         "A Pod cannot be scaled"},
        {"k8s_scale", R"("kind":"DaemonSet","namespace":"shop","name":"x","replicas":1)",
         "A DaemonSet cannot be scaled"},
        {"k8s_scale", R"("kind":"Deployment","namespace":"shop","name":"web","replicas":-1)",
         "Replicas cannot be negative"},
        {"k8s_restart", R"("kind":"Ingress","namespace":"shop","name":"x")", "A Ingress cannot be restarted"},
    };
    for (const Case& c : cases) EXPECT_EQ(rejected(c.command, change_args(key, c.rest)), c.text) << c.rest;
    EXPECT_TRUE(requests().empty());

    const std::string ro(ok("k8s_cluster_save", R"({"id":"","name":"ro","yaml":)" +
                                                    quoted(good_kubeconfig()) +
                                                    R"(,"context":"fake","route":{"kind":"direct"},)"
                                                    R"("environment":"none","readOnly":true})")
                             .at("id")
                             .as_string());
    ok("k8s_open", R"({"clusterId":")" + ro + R"("})");
    api().clear_requests();
    const std::string refusal = "This cluster is read-only. Turn that off in its settings to make changes.";
    EXPECT_EQ(
        rejected("k8s_scale", change_args(ro, R"("kind":"Pod","namespace":"shop","name":"x","replicas":-1)")),
        refusal);
    EXPECT_EQ(rejected("k8s_restart", change_args(ro, R"("kind":"Ingress","namespace":"shop","name":"x")")),
              refusal);
    EXPECT_EQ(rejected("k8s_delete", change_args(ro, R"("kind":"Secret","name":"token")")), refusal);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(rejected("k8s_delete", change_args("nope", R"("kind":"Secret","name":"token")")),
              "Not connected to that cluster; open it again.");
}

// A call that names one object but names none (or "." or "..", which the server reads as the
// collection or the level above it) sends nothing: on a real server a DELETE of the collection path
// removes every pod of the namespace.
TEST_F(Changes, ACallWithoutANameSendsNothing) {
    api().set_world(R"({"tokens":["good"],"objects":{
      "pods":[{"metadata":{"name":"web","namespace":"shop"}},{"metadata":{"name":"db","namespace":"shop"}}],
      "deployments":[{"metadata":{"name":"web","namespace":"shop"},"spec":{"replicas":3}}]}})");
    const std::string key = open(good_kubeconfig());
    const std::string before = api().world();
    api().clear_requests();
    const std::string no_name = "Nothing was sent. A non-empty name is required";
    struct Case {
        const char* command;
        std::string rest;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"k8s_delete", R"("kind":"Pod","namespace":"shop","name":"")", no_name},
        {"k8s_delete", R"("kind":"Namespace","name":"")", no_name},
        {"k8s_delete", R"("kind":"Pod","namespace":"shop","name":"..")",
         R"(Nothing was sent. ".." cannot be the name of an object)"},
        {"k8s_delete", R"("kind":"Pod","namespace":"..","name":"web")",
         R"(Nothing was sent. ".." cannot be the namespace of an object)"},
        {"k8s_get_yaml", R"("kind":"Pod","namespace":"shop","name":"")", no_name},
        {"k8s_get_yaml", R"("kind":"Deployment","name":".")",
         R"(Nothing was sent. "." cannot be the name of an object)"},
        {"k8s_replace_yaml",
         R"("kind":"Pod","namespace":"shop","name":"",)"
         R"("yaml":"metadata: {name: '', resourceVersion: '1'}")",
         no_name},
        {"k8s_scale", R"("kind":"Deployment","namespace":"shop","name":"","replicas":0)", no_name},
        {"k8s_scale", R"("kind":"Deployment","namespace":"","name":"web","replicas":0)",
         "Nothing was sent. A non-empty namespace is required"},
        {"k8s_restart", R"("kind":"Deployment","namespace":"shop","name":"")", no_name},
        {"k8s_helm_history", R"("namespace":"shop","name":"")", no_name},
        {"k8s_helm_detail", R"("namespace":"shop","name":"","revision":1)", no_name},
        // A release name is one label value: no terms of its own in the selector.
        {"k8s_helm_history", R"("namespace":"shop","name":"web,owner!=helm")",
         "Not a Helm release name: web,owner!=helm"},
    };
    for (const Case& c : cases) EXPECT_EQ(rejected(c.command, change_args(key, c.rest)), c.text) << c.rest;
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(api().world(), before);
}

}  // namespace
}  // namespace quorv::k8s_test
