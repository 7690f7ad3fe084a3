// An object's document through the real dispatcher against the stand-in API server: get writes
// the server's object as YAML (no managedFields, strings that look like numbers or booleans
// quoted), so a get followed by a replace of the same text leaves a Secret and a ConfigMap exactly
// as they were; the replace is one PUT of the document as read, and a stale resourceVersion comes
// back as the server's 409; the local checks and the read-only guard send nothing.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kube_fixture.hpp"
#include "peers/process.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::k8s_test {
namespace {

namespace json = boost::json;

using Manifests = KubeCommands;

// Each object carries a hazard for a YAML round trip: the ConfigMap has strings that plain YAML
// could read as booleans, numbers, null or a date, the Secret has a null member, and the
// Deployment has an integer above the signed 64-bit maximum of 9223372036854775807. The
// ConfigMap's resourceVersion 5 is the point the later version checks count from.
constexpr const char* kManifestWorld = R"({"tokens":["good"],"objects":{
  "configmaps":[{"metadata":{"name":"cfg","namespace":"shop","resourceVersion":"5",
      "managedFields":[{"manager":"kubectl","operation":"Update"}]},
    "data":{"on":"on","yes":"yes","zero":"0123","exp":"1e3","t":"true","n":"null","hex":"0x1F",
            "big":"123456789012345678901234567890","date":"2024-05-01","empty":"",
            "script":"#!/bin/sh\necho hi\n","colon":"a: b"}}],
  "secrets":[{"metadata":{"name":"token","namespace":"shop","resourceVersion":"9"},"type":"Opaque",
    "data":{"password":"c2VjcmV0","n":"MTIz"},"stringData":null}],
  "deployments":[{"metadata":{"name":"web","namespace":"shop","resourceVersion":"3"},
    "spec":{"replicas":3,"revisionHistoryLimit":12345678901234567890}}]}})";

// The rest is ready-made JSON members without braces: key c1 and rest "kind":"Pod" give
// {"key":"c1","kind":"Pod"}. Nothing is escaped here, so a YAML document has to go through
// quoted() first.
std::string manifest_args(const std::string& key, const std::string& rest) {
    return R"({"key":")" + key + "\"," + rest + "}";
}

// The stored object of `plural` named `name`, from what the server keeps.
json::value stored_object(const std::string& plural, const std::string& name) {
    // Parsed anew on each call, so the result is a snapshot: one taken before a replace keeps the
    // old state to compare with.
    const json::value world = json::parse(KubeCommands::api().world());
    for (const json::value& o : world.at("objects").at(plural).as_array())
        if (o.at("metadata").at("name") == name.c_str()) return o;
    // A missing object comes back as JSON null, on which a caller's at("data") throws, so the test
    // still fails.
    return nullptr;
}

TEST_F(Manifests, GetThenReplaceOfTheSameTextLeavesTheObjectsAsTheyWere) {
    api().set_world(kManifestWorld);
    const std::string key = open(good_kubeconfig());
    // Opening a cluster sends a request of its own; dropping it here lets the list at the end hold
    // the gets and replaces alone, at known positions.
    api().clear_requests();

    const json::value before_cfg = stored_object("configmaps", "cfg");
    const std::string cfg(
        ok("k8s_get_yaml", manifest_args(key, R"("kind":"ConfigMap","namespace":"shop","name":"cfg")"))
            .as_string());
    // Compared whole because order and quoting matter too: apiVersion and kind come first,
    // metadata goes before data, and the data keys are sorted, unlike in the world. The keys n, on
    // and yes are quoted because YAML 1.1 takes them for booleans, while t is not. The block form
    // of script keeps its one final newline.
    EXPECT_EQ(cfg, R"(apiVersion: v1
kind: ConfigMap
metadata:
  name: cfg
  namespace: shop
  resourceVersion: "5"
data:
  big: "123456789012345678901234567890"
  colon: "a: b"
  date: "2024-05-01"
  empty: ""
  exp: "1e3"
  hex: "0x1F"
  "n": "null"
  "on": "on"
  script: |
    #!/bin/sh
    echo hi
  t: "true"
  "yes": "yes"
  zero: "0123"
)");
    EXPECT_TRUE(
        ok("k8s_replace_yaml",
           manifest_args(key, R"("kind":"ConfigMap","namespace":"shop","name":"cfg","yaml":)" + quoted(cfg)))
            .is_null());
    json::value after_cfg = stored_object("configmaps", "cfg");
    // The step from 5 to 6 shows that the server took the write; without it, equal data could also
    // mean that nothing was stored.
    EXPECT_EQ(after_cfg.at("metadata").at("resourceVersion"), "6");
    EXPECT_EQ(after_cfg.at("data"), before_cfg.at("data"));

    const std::string secret(
        ok("k8s_get_yaml", manifest_args(key, R"("kind":"Secret","namespace":"shop","name":"token")"))
            .as_string());
    // The value stays in the encoded form the server holds, so the replace can send it back
    // without encoding it again.
    EXPECT_NE(secret.find("  password: c2VjcmV0\n"), std::string::npos) << secret;
    // A null member is written out instead of dropped, so the text still has every member of the
    // stored object.
    EXPECT_NE(secret.find("stringData: null\n"), std::string::npos) << secret;
    EXPECT_TRUE(ok("k8s_replace_yaml",
                   manifest_args(
                       key, R"("kind":"Secret","namespace":"shop","name":"token","yaml":)" + quoted(secret)))
                    .is_null());
    json::value after_secret = stored_object("secrets", "token");
    EXPECT_EQ(after_secret.at("data"), json::parse(R"({"password":"c2VjcmV0","n":"MTIz"})"));
    EXPECT_EQ(after_secret.at("type"), "Opaque");

    // A big integer goes back exactly as the server wrote it.
    const std::string deployment(
        ok("k8s_get_yaml", manifest_args(key, R"("kind":"Deployment","namespace":"shop","name":"web")"))
            .as_string());
    // The number fits an unsigned 64-bit integer but not a double, which would round it to
    // 12345678901234567168.
    EXPECT_NE(deployment.find("  revisionHistoryLimit: 12345678901234567890\n"), std::string::npos)
        << deployment;
    ok("k8s_replace_yaml",
       manifest_args(key,
                     R"("kind":"Deployment","namespace":"shop","name":"web","yaml":)" + quoted(deployment)));

    const std::vector<json::value> seen = requests();
    // Three pairs of GET and PUT: 0 and 1 for the ConfigMap, 2 and 3 for the Secret, 4 and 5 for
    // the Deployment. A replace that read the object first would make the count larger. The
    // assertion stops the test before the indexing below could run past the end.
    ASSERT_EQ(seen.size(), 6U);
    EXPECT_EQ(seen[0].at("method"), "GET");
    EXPECT_EQ(seen[0].at("path"), "/api/v1/namespaces/shop/configmaps/cfg");
    EXPECT_EQ(seen[0].at("accept"), "application/json");
    EXPECT_EQ(seen[1].at("method"), "PUT");
    EXPECT_EQ(seen[1].at("contentType"), "application/json");
    EXPECT_EQ(seen[1].at("path"), "/api/v1/namespaces/shop/configmaps/cfg");
    // The body is searched as text, not parsed, so that the digits themselves are checked as they
    // were sent.
    EXPECT_NE(
        std::string(seen[5].at("body").as_string()).find(R"("revisionHistoryLimit":12345678901234567890)"),
        std::string::npos);
    for (const json::value& r : seen) EXPECT_EQ(r.at("query"), "");
}

TEST_F(Manifests, AStaleResourceVersionIsTheServersConflictAndLocalChecksSendNothing) {
    api().set_world(kManifestWorld);
    const std::string key = open(good_kubeconfig());
    const std::string cfg(
        ok("k8s_get_yaml", manifest_args(key, R"("kind":"ConfigMap","namespace":"shop","name":"cfg")"))
            .as_string());
    // Ends right after the yaml member's colon, so a quoted document completes it and
    // manifest_args adds the closing brace.
    const std::string args = R"("kind":"ConfigMap","namespace":"shop","name":"cfg","yaml":)";
    // This replace moves the stored version from 5 to 6, while the text in cfg still says 5.
    ok("k8s_replace_yaml", manifest_args(key, args + quoted(cfg)));
    // The same text again: its resourceVersion is no longer the stored one.
    EXPECT_EQ(rejected("k8s_replace_yaml", manifest_args(key, args + quoted(cfg))),
              R"(Operation cannot be fulfilled on configmaps "cfg": the object has been modified; )"
              R"(please apply your changes to the latest version and try again (409))");

    // Leaves only what the cases below might send, so that the emptiness check after the loop
    // speaks for them alone.
    api().clear_requests();
    struct Case {
        std::string yaml;
        std::string text;
    };
    // All cases are sent for the name cfg. A document without a name is refused like one with
    // another name, and the version is asked for once the name matches. The .inf case is valid
    // YAML that JSON cannot express; its position counts from 1, so the value after "spec: " on
    // the second line is at column 7.
    const std::vector<Case> cases = {
        {"metadata: {name: other, resourceVersion: '1'}",
         "The name cannot be changed here; that would be a different object."},
        {"metadata: {resourceVersion: '1'}",
         "The name cannot be changed here; that would be a different object."},
        {"metadata: {name: cfg}",
         "metadata.resourceVersion is missing; it is how a change made meanwhile is detected."},
        {"metadata: {name: cfg, resourceVersion: '1'}\nspec: .inf",
         "Not valid YAML: \".inf\" has no JSON number at line 2, column 7"},
        {"metadata: [", "Not valid YAML: error at line 1, column 1: end of sequence flow not found"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rejected("k8s_replace_yaml", manifest_args(key, args + quoted(c.yaml))), c.text) << c.yaml;
    // Has to stand before the next get, which does reach the server and brings back its 404.
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(rejected("k8s_get_yaml",
                       manifest_args(key, R"("kind":"ConfigMap","namespace":"shop","name":"gone")")),
              R"(configmaps "gone" not found (404))");
}

TEST_F(Manifests, AReadOnlyClusterGivesItsDocumentsButTakesNoReplace) {
    api().set_world(kManifestWorld);
    // The empty id makes a new record, and the answer carries the id it was given, which then
    // serves as the key of the open cluster.
    const std::string ro(ok("k8s_cluster_save", R"({"id":"","name":"ro","yaml":)" +
                                                    quoted(good_kubeconfig()) +
                                                    R"(,"context":"fake","route":{"kind":"direct"},)"
                                                    R"("environment":"none","readOnly":true})")
                             .at("id")
                             .as_string());
    ok("k8s_open", R"({"clusterId":")" + ro + R"("})");
    const std::string cfg(
        ok("k8s_get_yaml", manifest_args(ro, R"("kind":"ConfigMap","namespace":"shop","name":"cfg")"))
            .as_string());
    EXPECT_EQ(cfg.find("managedFields"), std::string::npos);
    api().clear_requests();
    // An empty namespace is none, and a ConfigMap has no path outside a namespace.
    EXPECT_EQ(
        rejected("k8s_get_yaml", manifest_args(ro, R"("kind":"ConfigMap","namespace":"","name":"cfg")")),
        "Nothing was sent. A ConfigMap is in a namespace: a non-empty namespace is required");
    // The call has no namespace and its YAML is broken, yet the answer is about read-only: that
    // guard comes before the checks of the arguments and the document.
    EXPECT_EQ(rejected("k8s_replace_yaml",
                       manifest_args(ro, R"("kind":"ConfigMap","name":"cfg","yaml":"not: [valid")")),
              "This cluster is read-only. Turn that off in its settings to make changes.");
    EXPECT_TRUE(requests().empty());
    switch_kubernetes(false);
    // The namespace is left out here as well, so the switch is seen to answer ahead of the
    // namespace rule.
    EXPECT_EQ(rejected("k8s_get_yaml", manifest_args(ro, R"("kind":"ConfigMap","name":"cfg")")), kSwitchOff);
}

// The reference clients read and replace one object of the stand-in server as a real one lets
// them: kubectl gets the ConfigMap the commands show, and python3-kubernetes meets the same 409
// when it replaces with a stale resourceVersion.
TEST_F(Manifests, TheReferenceClientsGetAndReplaceAsTheCommandsDo) {
    api().set_world(kManifestWorld);
    const std::string kubeconfig = good_kubeconfig();
    const std::filesystem::path file = api().dir() / "reference.kubeconfig";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a client reads it.
    std::ofstream(file) << kubeconfig;
    // HOME is the server's directory, which keeps kubectl's cache out of the home of whoever runs
    // the tests.
    const std::map<std::string, std::string> env{{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                                 {"HOME", api().dir().string()}};
    // Without kubectl this part is passed over and the Python client is still tried.
    if (std::filesystem::exists("/usr/bin/kubectl") || std::filesystem::exists("/usr/local/bin/kubectl")) {
        const testpeers::RunResult got = testpeers::run(
            {"kubectl", "--kubeconfig", file.string(), "get", "configmap", "cfg", "-n", "shop", "-o", "json"},
            env);
        ASSERT_EQ(got.status, 0) << got.output;
        // Skips whatever is printed ahead of the JSON. If there is no brace at all, substr throws
        // and the test fails.
        const json::value answer = json::parse(got.output.substr(got.output.find('{')));
        EXPECT_EQ(answer.at("data"), stored_object("configmaps", "cfg").at("data"));
        EXPECT_EQ(answer.at("kind"), "ConfigMap");
    }
    // The script ignores what the first replace returns, so cm keeps version 5 while the server
    // moves on to 6; the second replace of the same cm is therefore the stale one.
    const testpeers::RunResult python =
        testpeers::run({"/usr/bin/python3", "-c",
                        "import sys, kubernetes\n"
                        "kubernetes.config.load_kube_config(sys.argv[1])\n"
                        "v1 = kubernetes.client.CoreV1Api()\n"
                        "cm = v1.read_namespaced_config_map('cfg', 'shop')\n"
                        "print(cm.data['zero'], cm.metadata.resource_version)\n"
                        "v1.replace_namespaced_config_map('cfg', 'shop', cm)\n"
                        "try:\n"
                        "    v1.replace_namespaced_config_map('cfg', 'shop', cm)\n"
                        "except kubernetes.client.exceptions.ApiException as e:\n"
                        "    print('refused', e.status)\n",
                        file.string()},
                       env);
    // Looked at before the exit status, because a failed import also makes Python exit with an
    // error.
    if (python.output.find("No module named 'kubernetes'") != std::string::npos) {
        QUORV_SKIP_UNLESS_CI("python3-kubernetes is missing");
    }
    ASSERT_EQ(python.status, 0) << python.output;
    EXPECT_NE(python.output.find("0123 5\nrefused 409\n"), std::string::npos) << python.output;
    // Version 6 and not 7: the first replace was stored and the refused one changed nothing.
    EXPECT_EQ(stored_object("configmaps", "cfg").at("metadata").at("resourceVersion"), "6");
}

}  // namespace
}  // namespace quorv::k8s_test
