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

// Holds what the first two tests change or are refused: a Deployment with 3 replicas, a Secret
// that a delete removes at once, and the Secret "held", whose finalizer keeps it pending after a
// delete. The two Secrets make the server give its two kinds of successful answer to a DELETE, and
// the command has to accept both.
constexpr const char* kChangeWorld = R"({"tokens":["good"],"objects":{
  "deployments":[{"metadata":{"name":"web","namespace":"shop"},"spec":{"replicas":3,
    "template":{"metadata":{"annotations":{"keep":"me"}}}}}],
  "secrets":[{"metadata":{"name":"token","namespace":"shop"}},
             {"metadata":{"name":"held","namespace":"shop","finalizers":["x"]}}]}})";

// Puts the comma after the key itself, unlike key_args in the browsing tests, so `rest` starts
// without one and must not be empty: key k with "name":"web" gives {"key":"k","name":"web"}.
std::string change_args(const std::string& key, const std::string& rest) {
    return R"({"key":")" + key + "\"," + rest + "}";
}

TEST_F(Changes, ScaleRestartAndDeleteSendOneRequestEach) {
    api().set_world(kChangeWorld);
    const std::string key = open(good_kubeconfig());
    // Whatever the open sent is dropped here, so that seen[0] below is the scale request.
    api().clear_requests();

    // Zero is a legal count, the lowest that passes; -1 is refused in the next test. Success
    // carries no data, just null.
    EXPECT_TRUE(ok("k8s_scale",
                   change_args(key, R"("kind":"Deployment","namespace":"shop","name":"web","replicas":0)"))
                    .is_null());
    EXPECT_TRUE(ok("k8s_restart", change_args(key, R"("kind":"Deployment","namespace":"shop","name":"web")"))
                    .is_null());
    EXPECT_TRUE(
        ok("k8s_delete", change_args(key, R"("kind":"Secret","namespace":"shop","name":"token")")).is_null());
    // The finalizer leaves this object in place, marked for deletion, and the command still
    // reports success without waiting for it to go.
    EXPECT_TRUE(
        ok("k8s_delete", change_args(key, R"("kind":"Secret","namespace":"shop","name":"held")")).is_null());
    // The second delete of "token" finds nothing, which shows that the first one really removed
    // it. Unlike the refusals in the tests below, this one comes from the server, so it counts as
    // a request.
    EXPECT_EQ(
        rejected("k8s_delete", change_args(key, R"("kind":"Secret","namespace":"shop","name":"token")")),
        R"(secrets "token" not found (404))");

    const std::vector<json::value> seen = requests();
    // Four successes and the 404 make five. ASSERT stops the test here if one is absent, before
    // the indexing below.
    ASSERT_EQ(seen.size(), 5U);
    EXPECT_EQ(seen[0].at("method"), "PATCH");
    // The patch goes to the Deployment itself, not to its scale subresource.
    EXPECT_EQ(seen[0].at("path"), "/apis/apps/v1/namespaces/shop/deployments/web");
    EXPECT_EQ(seen[0].at("contentType"), "application/merge-patch+json");
    EXPECT_EQ(seen[0].at("accept"), "application/json");
    // A merge patch changes the fields it names, so sending replicas alone leaves the pod template
    // and its annotations as they were.
    EXPECT_EQ(seen[0].at("body"), R"({"spec":{"replicas":0}})");
    EXPECT_EQ(seen[1].at("contentType"), "application/strategic-merge-patch+json");
    const std::string restart(seen[1].at("body").as_string());
    // regex_match has to cover the whole body, so an extra field would fail it. The time is whole
    // seconds in UTC. A new annotation value changes the pod template, and that is what makes
    // Kubernetes roll the pods; the existing "keep" annotation survives because the patch merges
    // maps.
    EXPECT_TRUE(std::regex_match(
        restart,
        std::regex(R"(\{"spec":\{"template":\{"metadata":\{"annotations":)"
                   R"(\{"kubectl.kubernetes.io/restartedAt":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\}\}\}\}\})")))
        << restart;
    EXPECT_EQ(seen[2].at("method"), "DELETE");
    EXPECT_EQ(seen[2].at("path"), "/api/v1/namespaces/shop/secrets/token");
    EXPECT_EQ(seen[2].at("body"), "{}");
    EXPECT_EQ(seen[3].at("path"), "/api/v1/namespaces/shop/secrets/held");
    for (const json::value& r : seen) EXPECT_EQ(r.at("query"), "");
    // The server notes whether a request addressed a whole collection. For the DELETEs this is the
    // check that matters most: one on the collection path would remove all objects in it.
    for (const json::value& r : seen) EXPECT_FALSE(r.at("collection").as_bool()) << json::serialize(r);

    // Read back from the server: the 3 replicas of the world have become 0, so the patch was
    // applied and not merely accepted.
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
    // The first case breaks two rules, a kind that cannot be scaled and a negative count, and
    // expects the text about the kind, which fixes the order of the checks. The third has a kind
    // that can be scaled, so it gets as far as the count.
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
    // Checked before the read-only cluster is opened, while the log still covers just the refusals
    // above.
    EXPECT_TRUE(requests().empty());

    // Saved by hand with readOnly set to true. The id sent is empty, and the one that comes back
    // serves below both as clusterId for the open and as the key of the calls.
    const std::string ro(ok("k8s_cluster_save", R"({"id":"","name":"ro","yaml":)" +
                                                    quoted(good_kubeconfig()) +
                                                    R"(,"context":"fake","route":{"kind":"direct"},)"
                                                    R"("environment":"none","readOnly":true})")
                             .at("id")
                             .as_string());
    ok("k8s_open", R"({"clusterId":")" + ro + R"("})");
    // Cleared again after this second open, so the empty log at the end speaks for the refused
    // changes alone.
    api().clear_requests();
    const std::string refusal = "This cluster is read-only. Turn that off in its settings to make changes.";
    // The same arguments gave "A Pod cannot be scaled" on the writable cluster. Getting the
    // read-only text instead proves that the guard runs before the kind and the count are looked
    // at.
    EXPECT_EQ(
        rejected("k8s_scale", change_args(ro, R"("kind":"Pod","namespace":"shop","name":"x","replicas":-1)")),
        refusal);
    EXPECT_EQ(rejected("k8s_restart", change_args(ro, R"("kind":"Ingress","namespace":"shop","name":"x")")),
              refusal);
    // A Secret needs a namespace and none is given, yet the read-only text comes first here too.
    EXPECT_EQ(rejected("k8s_delete", change_args(ro, R"("kind":"Secret","name":"token")")), refusal);
    EXPECT_TRUE(requests().empty());
    // The cluster is looked up before the arguments are judged: an unknown key gets its own text
    // although the namespace is absent as well.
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
    // Taken before the refused calls and compared after them. Together with the empty request log
    // it gives two independent proofs that nothing was touched.
    const std::string before = api().world();
    api().clear_requests();
    const std::string no_name = "Nothing was sent. A non-empty name is required";
    struct Case {
        const char* command;
        std::string rest;
        std::string text;
    };
    // The Deployment named "." has no namespace either, and the expected text is about the name,
    // so the name is checked first. In the replace case the YAML carries the same empty name as
    // the arguments, so a mismatch between the two cannot be the reason for the refusal.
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
    // The world must equal the copy taken at the start, with both pods and the Deployment still in
    // it.
    EXPECT_EQ(api().world(), before);
}

// A name the server would read as another path is refused before anything is sent. The stand-in
// decodes and trims the path as the API server does, so "/" sent as "%2F" would reach the whole
// collection (a GET lists every pod, a DELETE removes them) and "web-1/" the pod web-1.
TEST_F(Changes, ANameThatIsNotOneObjectSendsNothing) {
    // web-1 and web-2 are real targets: if "web-1/" or "web-1/../web-2" were cleaned up into a
    // path and sent, it would hit an existing pod and show in the log or the world.
    api().set_world(R"({"tokens":["good"],"objects":{
      "pods":[{"metadata":{"name":"web-1","namespace":"shop"},"spec":{"containers":[{"name":"app"}]}},
              {"metadata":{"name":"web-2","namespace":"shop"},"spec":{"containers":[{"name":"app"}]}}],
      "deployments":[{"metadata":{"name":"web","namespace":"shop"},"spec":{"replicas":3}}]}})");
    const std::string key = open(good_kubeconfig());
    const std::string before = api().world();
    api().clear_requests();
    // Three endings for three rules, so each case also pins which rule refused it. This one guards
    // the path segment and runs before the naming rule: "a/b" breaks both and gets this text.
    const std::string segment =
        " cannot be the name of an object: a name holds no \"/\", \"%\", blank or control "
        "character";
    // Reached by names that are harmless as a path segment but that Kubernetes would not accept
    // for a Pod, such as "Web-1" or "web..1", which has an empty part between its dots.
    const std::string dns =
        " is not the name of a Pod: it is lower-case letters, digits, \"-\" and \".\", at most "
        "253 characters, with a letter or digit at both ends of each part between dots";
    // Stricter than the rule for Pod names: no dots and 63 characters instead of 253, so "shop.eu"
    // could name a pod but not a namespace.
    const std::string label =
        " is not a namespace: a namespace is lower-case letters, digits and \"-\", at most "
        "63 characters, with a letter or digit at both ends";
    struct Name {
        std::string json;  // the name as a JSON string
        std::string text;  // the refusal
    };
    const std::vector<Name> names = {
        {R"("/")", R"(Nothing was sent. "/")" + segment},
        {R"(" ")", R"(Nothing was sent. " ")" + segment},
        {R"("\t")", R"(Nothing was sent. "\t")" + segment},
        {R"("a/b")", R"(Nothing was sent. "a/b")" + segment},
        {R"("web-1/")", R"(Nothing was sent. "web-1/")" + segment},
        {R"("/web-1")", R"(Nothing was sent. "/web-1")" + segment},
        {R"("../pods")", R"(Nothing was sent. "../pods")" + segment},
        {R"("web-1/../web-2")", R"(Nothing was sent. "web-1/../web-2")" + segment},
        {R"("%2F")", R"(Nothing was sent. "%2F")" + segment},
        {R"("web-1\u0000")", R"(Nothing was sent. "web-1\u{0}")" + segment},
        {R"("Web-1")", R"(Nothing was sent. "Web-1")" + dns},
        {R"("web..1")", R"(Nothing was sent. "web..1")" + dns},
        {R"("-web")", R"(Nothing was sent. "-web")" + dns},
        {"\"" + std::string(254, 'a') + "\"", "Nothing was sent. \"" + std::string(254, 'a') + "\"" + dns},
    };
    // Each one-object command, with the name put in where NAME stands.
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"k8s_get_yaml", R"("kind":"Pod","namespace":"shop","name":NAME)"},
        {"k8s_delete", R"("kind":"Pod","namespace":"shop","name":NAME)"},
        {"k8s_replace_yaml", R"("kind":"Pod","namespace":"shop","name":NAME,"yaml":"")"},
        {"k8s_log_files", R"("namespace":"shop","pod":NAME)"},
    };
    // Four commands with fourteen names each, less the one combination skipped below, make 55
    // refusals.
    for (const auto& [command, rest] : commands)
        for (const Name& n : names) {
            // A fresh copy for each name, since the replacement uses up the placeholder.
            std::string args = rest;
            // The 4 is the length of NAME. The search is case-sensitive, so the "name" key in
            // front is not hit, and n.json brings its own quotes: "name":NAME becomes
            // "name":"a/b".
            args.replace(args.find("NAME"), 4, n.json);
            if (command == "k8s_replace_yaml") {
                // The document names the same object, so the name check is what refuses.
                const std::string name(json::parse(n.json).as_string());
                if (name.find('\0') != std::string::npos) continue;  // not a YAML text at all
                // The arguments are a bare list of members, so braces are put around them to parse
                // them as an object; the empty "yaml" of the template is then overwritten.
                json::object body = json::parse("{" + args + "}").as_object();
                // The name is written as a JSON string, which YAML reads as a double-quoted
                // scalar, so blanks, slashes and the escaped tab arrive unchanged and match the
                // name in the arguments.
                body["yaml"] =
                    "metadata: {name: " + json::serialize(json::string(name)) + ", resourceVersion: '1'}";
                args = json::serialize(body);
                // Takes the outer braces off again, because change_args adds its own:
                // {"kind":"Pod"} becomes "kind":"Pod".
                args = args.substr(1, args.size() - 2);
            }
            EXPECT_EQ(rejected(command, change_args(key, args)), n.text) << command << " " << n.json;
        }
    struct Case {
        const char* command;
        std::string rest;
        std::string text;
    };
    // These go beyond the table above: other kinds, bad namespaces and the list commands. A
    // namespace of ".." has a text of its own, while "a/b", " " and "%2F" all fall under the label
    // rule.
    const std::vector<Case> cases = {
        // Scale and restart refuse the same names; a Deployment's rule names its kind.
        {"k8s_scale", R"("kind":"Deployment","namespace":"shop","name":"a/b","replicas":0)",
         R"(Nothing was sent. "a/b")" + segment},
        {"k8s_restart", R"("kind":"Deployment","namespace":"shop","name":"web/")",
         R"(Nothing was sent. "web/")" + segment},
        {"k8s_restart", R"("kind":"Deployment","namespace":"shop","name":"Web")",
         "Nothing was sent. \"Web\" is not the name of a Deployment: it is lower-case letters, digits, \"-\" "
         "and "
         "\".\", at most 253 characters, with a letter or digit at both ends of each part between dots"},
        // A namespace is a DNS label.
        {"k8s_delete", R"("kind":"Pod","namespace":" ","name":"web-1")", R"(Nothing was sent. " ")" + label},
        {"k8s_delete", R"("kind":"Pod","namespace":"a/b","name":"web-1")",
         R"(Nothing was sent. "a/b")" + label},
        {"k8s_get_yaml", R"("kind":"Pod","namespace":"shop.eu","name":"web-1")",
         R"(Nothing was sent. "shop.eu")" + label},
        {"k8s_scale", R"("kind":"Deployment","namespace":"Shop","name":"web","replicas":0)",
         R"(Nothing was sent. "Shop")" + label},
        {"k8s_log_files", R"("namespace":"%2F","pod":"web-1")", R"(Nothing was sent. "%2F")" + label},
        // A namespaced kind without its namespace would reach the cluster-wide collection.
        {"k8s_delete", R"("kind":"Pod","namespace":"","name":"web-1")",
         "Nothing was sent. A Pod is in a namespace: a non-empty namespace is required"},
        {"k8s_get_yaml", R"("kind":"Deployment","name":"web")",
         "Nothing was sent. A Deployment is in a namespace: a non-empty namespace is required"},
        // Lists of one namespace take the same rule; Nodes ignore a namespace.
        {"k8s_pods", R"("namespace":"a/b")", R"(Nothing was sent. "a/b")" + label},
        {"k8s_events", R"("namespace":"..")",
         R"(Nothing was sent. ".." cannot be the namespace of an object)"},
        {"k8s_workloads", R"("namespace":" ")", R"(Nothing was sent. " ")" + label},
        {"k8s_objects", R"("kind":"Secret","namespace":"%2F")", R"(Nothing was sent. "%2F")" + label},
        {"k8s_helm_releases", R"("namespace":"Shop")", R"(Nothing was sent. "Shop")" + label},
        // A Namespace's own name is a DNS label.
        {"k8s_delete", R"("kind":"Namespace","name":"shop.eu")",
         "Nothing was sent. \"shop.eu\" is not the name of a Namespace: it is lower-case letters, digits and "
         "\"-\", "
         "at most 63 characters, with a letter or digit at both ends"},
    };
    for (const Case& c : cases) EXPECT_EQ(rejected(c.command, change_args(key, c.rest)), c.text) << c.rest;
    EXPECT_TRUE(requests().empty());
    // Has to stand before the calls below, as the delete of web-2 changes the world for good.
    EXPECT_EQ(api().world(), before);

    // Names the server could have given still reach their object.
    EXPECT_TRUE(ok("k8s_get_yaml", change_args(key, R"("kind":"Pod","namespace":"shop","name":"web-1")"))
                    .is_string());
    EXPECT_TRUE(
        ok("k8s_delete", change_args(key, R"("kind":"Pod","namespace":"shop","name":"web-2")")).is_null());
    // The log was empty up to here, so two requests mean one for each accepted call, with no
    // lookup sent ahead of the delete.
    EXPECT_EQ(requests().size(), 2U);
}

}  // namespace
}  // namespace quorv::k8s_test
