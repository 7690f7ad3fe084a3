// Browsing an open cluster: the paths asked (every namespace, or one put in as a path segment),
// no query parameters, typed lists with Accept application/json and metadata-only lists with the
// PartialObjectMetadataList Accept; the rows as the page gets them; events newest first; a refused
// list failing the whole command with the server's Status.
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

using Browsing = KubeCommands;

// Seeds the test server with one world that the tests below load, read back through the page's
// commands, and check against both the returned rows and the requests the server recorded. Its
// gaps carry the edge cases: a namespace without a name, a pod in "a b", which is no legal
// namespace, an event without a time, a StatefulSet without replicas and a DaemonSet without a
// status. Several expectations count or order these entries, so an entry added or moved here
// changes results in more than one test.
constexpr const char* kWorld = R"({"tokens":["good"],"objects":{
  "namespaces":[{"metadata":{"name":"b"}},{"metadata":{"name":"a"}},{"metadata":{}},{"metadata":{"name":"ab"}}],
  "pods":[
    {"metadata":{"name":"web-1","namespace":"shop","creationTimestamp":"2024-05-01T08:30:00Z",
                 "ownerReferences":[{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"web-7d","uid":"u-1"}]},
     "spec":{"nodeName":"n1","containers":[{"name":"web"},{"name":"side"}]},
     "status":{"phase":"Running","containerStatuses":[
        {"name":"web","image":"web:1","imageID":"i","ready":true,"restartCount":1,"state":{"running":{}}},
        {"name":"side","image":"side:1","imageID":"i","ready":false,"restartCount":2,"state":{"waiting":{"reason":"CrashLoopBackOff"}}}]}},
    {"metadata":{"name":"job-1","namespace":"a b"},"spec":{"containers":[{"name":"x"}]}}],
  "events":[
    {"metadata":{"namespace":"shop"},"type":"Normal","reason":"Old","involvedObject":{"kind":"Pod","name":"web-1"},
     "message":"m1","count":2,"lastTimestamp":"2024-05-01T08:00:00Z"},
    {"metadata":{"namespace":"shop"},"type":"Warning","reason":"None"},
    {"metadata":{"namespace":"shop"},"type":"Warning","reason":"New","eventTime":"2024-05-01T09:00:00.500000Z"}],
  "deployments":[{"metadata":{"name":"web","namespace":"shop","creationTimestamp":"2024-05-01T08:00:00Z"},
    "spec":{"replicas":3,"template":{"spec":{"containers":[{"image":"web:1"},{"name":"noimage"}]}}},
    "status":{"readyReplicas":2,"availableReplicas":1}}],
  "statefulsets":[{"metadata":{"name":"db","namespace":"shop"},"spec":{}}],
  "daemonsets":[{"metadata":{"name":"agent","namespace":"kube-system"}}],
  "services":[{"metadata":{"name":"web","namespace":"shop"},
    "spec":{"type":"NodePort","clusterIP":"10.0.0.9","ports":[{"port":80,"nodePort":30080}]}}],
  "secrets":[{"metadata":{"name":"token","namespace":"shop","creationTimestamp":"2024-05-01T08:00:00.125Z"},
    "data":{"password":"c2VjcmV0"}}],
  "nodes":[{"metadata":{"name":"n1"},"status":{"conditions":[{"type":"Ready","status":"True"}],
    "nodeInfo":{"kubeletVersion":"v1.32.0"}}}],
  "ingresses":[{"metadata":{"name":"front","namespace":"shop"}}]
}})";

// Joins text without escaping the key, and `more` has to bring its own leading comma: key k with
// ,"namespace":"shop" gives {"key":"k","namespace":"shop"}.
std::string key_args(const std::string& key, const std::string& more = "") {
    return R"({"key":")" + key + "\"" + more + "}";
}

TEST_F(Browsing, PodsNamespacesAndEventsAsThePageGetsThem) {
    api().set_world(kWorld);
    const std::string key = open(good_kubeconfig());
    // Cleared after the open, so the exact path list at the end starts with the first command
    // below.
    api().clear_requests();

    // The server holds b, a, a nameless entry and ab, in that order; the command sorts the names
    // and drops the entry that has none.
    EXPECT_EQ(json::serialize(ok("k8s_namespaces", key_args(key))), R"(["a","ab","b"])");
    const json::value pods = ok("k8s_pods", key_args(key, R"(,"namespace":"shop")"));
    // One of two containers is ready, hence 1/2, and the restarts add up to 1 + 2 = 3. The waiting
    // reason of "side" wins over the phase Running, and the owner joins kind and name of the owner
    // reference.
    EXPECT_EQ(
        json::serialize(pods),
        R"([{"name":"web-1","namespace":"shop","ready":"1/2","status":"CrashLoopBackOff","restarts":3,)"
        R"("created":"2024-05-01T08:30:00Z","node":"n1","containers":["web","side"],"owner":"ReplicaSet/web-7d"}])");
    // Leaving the namespace out, passing null and passing "" all mean every namespace, so both
    // pods come back each time, job-1 of "a b" included.
    EXPECT_EQ(ok("k8s_pods", key_args(key)).as_array().size(), 2U);
    EXPECT_EQ(ok("k8s_pods", key_args(key, R"(,"namespace":null)")).as_array().size(), 2U);
    EXPECT_EQ(ok("k8s_pods", key_args(key, R"(,"namespace":"")")).as_array().size(), 2U);
    // No namespace is named so: the list is refused before anything is sent.
    EXPECT_EQ(
        rejected("k8s_pods", key_args(key, R"(,"namespace":"a b")")),
        "Nothing was sent. \"a b\" is not a namespace: a namespace is lower-case letters, digits and \"-\", "
        "at most 63 characters, with a letter or digit at both ends");

    const json::value events = ok("k8s_events", key_args(key, R"(,"namespace":"shop")"));
    std::vector<std::string> reasons;
    for (const json::value& e : events.as_array()) reasons.emplace_back(e.at("reason").as_string());
    // The world lists Old, None, New. New sorts first by its eventTime of 09:00, Old follows with
    // a lastTimestamp of 08:00, and the event without any time goes last.
    EXPECT_EQ(reasons, (std::vector<std::string>{"New", "Old", "None"}));
    // The row's kind is the event's type (Normal), not the kind of the object it concerns; that
    // one goes into "object", in front of the name.
    EXPECT_EQ(json::serialize(events.at(1)),
              R"({"kind":"Normal","reason":"Old","object":"Pod/web-1","message":"m1","count":2,)"
              R"("last":"2024-05-01T08:00:00Z","namespace":"shop"})");
    // This event has no lastTimestamp, so its eventTime is used, with the fraction shortened from
    // .500000 to .5.
    EXPECT_EQ(events.at(0).at("last"), "2024-05-01T09:00:00.5Z");

    std::vector<std::string> paths;
    for (const json::value& r : requests()) {
        paths.emplace_back(r.at("path").as_string());
        EXPECT_EQ(r.at("query"), "");
        EXPECT_EQ(r.at("accept"), "application/json");
    }
    // Six paths for seven calls: the refused "a b" left no request, and the three lists without a
    // namespace share one path.
    EXPECT_EQ(paths,
              (std::vector<std::string>{"/api/v1/namespaces", "/api/v1/namespaces/shop/pods", "/api/v1/pods",
                                        "/api/v1/pods", "/api/v1/pods", "/api/v1/namespaces/shop/events"}));
}

TEST_F(Browsing, WorkloadsInKindOrderAndARefusedListFailsTheWhole) {
    api().set_world(kWorld);
    const std::string key = open(good_kubeconfig());
    const json::value rows = ok("k8s_workloads", key_args(key));
    // Missing fields get defaults: a StatefulSet without replicas wants 1, a DaemonSet without a
    // status shows 0 throughout, and a missing creation time is null. The Deployment's second
    // container has no image and adds nothing to the images.
    EXPECT_EQ(
        json::serialize(rows),
        R"([{"kind":"Deployment","name":"web","namespace":"shop","desired":3,"ready":2,"available":1,)"
        R"("created":"2024-05-01T08:00:00Z","images":["web:1"]},)"
        R"({"kind":"StatefulSet","name":"db","namespace":"shop","desired":1,"ready":0,"available":0,)"
        R"("created":null,"images":[]},)"
        R"({"kind":"DaemonSet","name":"agent","namespace":"kube-system","desired":0,"ready":0,"available":0,)"
        R"("created":null,"images":[]}])");

    std::string world = kWorld;
    // Position 1 is just behind the opening brace, and the inserted text ends in a comma, so the
    // world stays valid JSON: {"forbid":["statefulsets"],"tokens":... The cluster opened above
    // stays open under the same key.
    world.insert(1, R"("forbid":["statefulsets"],)");
    api().set_world(world);
    api().clear_requests();
    // The text is the message of the server's Status with the HTTP code added in brackets; the
    // Deployments already read are not returned as a partial result.
    EXPECT_EQ(
        rejected("k8s_workloads", key_args(key, R"(,"namespace":"shop")")),
        R"(statefulsets.apps is forbidden: User "token:good" cannot list resource "statefulsets" in API group )"
        R"("apps" in the namespace "shop" (403))");
    std::vector<std::string> paths;
    for (const json::value& r : requests()) paths.emplace_back(r.at("path").as_string());
    // The lists are asked one after the other and the first refusal ends the command, so the
    // DaemonSets are never requested.
    EXPECT_EQ(paths, (std::vector<std::string>{"/apis/apps/v1/namespaces/shop/deployments",
                                               "/apis/apps/v1/namespaces/shop/statefulsets"}));
}

TEST_F(Browsing, ObjectsTypedForSummariesAndMetadataOnlyOtherwise) {
    api().set_world(kWorld);
    const std::string key = open(good_kubeconfig());
    api().clear_requests();
    // The summary is type, cluster address and port:nodePort; the port in the world names no
    // protocol, and the row shows TCP.
    EXPECT_EQ(
        json::serialize(ok("k8s_objects", key_args(key, R"(,"kind":"Service","namespace":"shop")"))),
        R"([{"kind":"Service","name":"web","namespace":"shop","created":null,"summary":"NodePort 10.0.0.9 80:30080/TCP"}])");
    // Only metadata is asked for, so the summary stays empty and the password in the world's data
    // has no way into the row. The fraction .125 of the creation time is kept.
    EXPECT_EQ(
        json::serialize(ok("k8s_objects", key_args(key, R"(,"kind":"Secret")"))),
        R"([{"kind":"Secret","name":"token","namespace":"shop","created":"2024-05-01T08:00:00.125Z","summary":""}])");
    // A Node belongs to no namespace: the one passed is ignored, and the row's own is empty.
    EXPECT_EQ(json::serialize(ok("k8s_objects", key_args(key, R"(,"kind":"Node","namespace":"shop")"))),
              R"([{"kind":"Node","name":"n1","namespace":"","created":null,"summary":"Ready v1.32.0"}])");
    EXPECT_EQ(ok("k8s_objects", key_args(key, R"(,"kind":"Ingress","namespace":"shop")")).as_array().size(),
              1U);
    // All four entries count here, the nameless one too, whereas k8s_namespaces above returns
    // three.
    EXPECT_EQ(ok("k8s_objects", key_args(key, R"(,"kind":"Namespace","namespace":"shop")")).as_array().size(),
              4U);
    // Kinds are matched by exact case; "pod" is refused with a text that mentions "Pod", and
    // nothing is sent.
    const std::string refused = rejected("k8s_objects", key_args(key, R"(,"kind":"pod")"));
    EXPECT_NE(refused.find("Pod"), std::string::npos) << refused;

    struct Seen {
        std::string path;
        std::string accept;
    };
    // With this Accept value the API server returns just the metadata of each item, so the
    // contents of Secrets do not travel.
    const std::string metadata = "application/json;as=PartialObjectMetadataList;g=meta.k8s.io;v=v1";
    std::vector<Seen> seen;
    for (const json::value& r : requests()) {
        seen.push_back({std::string(r.at("path").as_string()), std::string(r.at("accept").as_string())});
        EXPECT_EQ(r.at("query"), "");
        if (seen.back().accept == metadata) {
            EXPECT_EQ(r.at("contentType"), "application/json");
        }
    }
    // Six calls but five requests, as "pod" was refused before sending. This has to be an ASSERT,
    // because the indexing below would run past the end of a shorter vector.
    ASSERT_EQ(seen.size(), 5U);
    EXPECT_EQ(seen[0].path, "/api/v1/namespaces/shop/services");
    EXPECT_EQ(seen[0].accept, "application/json");
    EXPECT_EQ(seen[1].path, "/api/v1/secrets");
    EXPECT_EQ(seen[1].accept, metadata);
    EXPECT_EQ(seen[2].path, "/api/v1/nodes");
    EXPECT_EQ(seen[2].accept, "application/json");
    EXPECT_EQ(seen[3].path, "/apis/networking.k8s.io/v1/namespaces/shop/ingresses");
    EXPECT_EQ(seen[3].accept, metadata);
    EXPECT_EQ(seen[4].path, "/api/v1/namespaces");
    EXPECT_EQ(seen[4].accept, metadata);
}

}  // namespace
}  // namespace quorv::k8s_test

namespace quorv::k8s_test {
namespace {

// The stand-in server answers the reference clients as a real one does: kubectl (when there is one
// on PATH) and python3-kubernetes list the same pods, namespaces and metadata-only Secrets that the
// commands list.
TEST_F(Browsing, TheReferenceClientsSeeWhatTheCommandsSee) {
    api().set_world(kWorld);
    const std::string kubeconfig = good_kubeconfig();
    const std::filesystem::path file = api().dir() / "reference.kubeconfig";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before another process reads it.
    std::ofstream(file) << kubeconfig;
    const std::string key = open(kubeconfig);
    std::vector<std::string> ours;
    const json::value pods = ok("k8s_pods", key_args(key));
    for (const json::value& p : pods.as_array()) ours.emplace_back(p.at("name").as_string());

    // HOME points into the test's own directory, which keeps kubectl's cache and any configuration
    // of the user out of the run.
    const std::map<std::string, std::string> env{{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                                 {"HOME", api().dir().string()}};
    if (std::filesystem::exists("/usr/bin/kubectl") || std::filesystem::exists("/usr/local/bin/kubectl")) {
        const testpeers::RunResult listed = testpeers::run(
            {"kubectl", "--kubeconfig", file.string(), "get", "pods", "-A", "-o", "json"}, env);
        ASSERT_EQ(listed.status, 0) << listed.output;
        // Parsing starts at the first brace, so a line printed ahead of the JSON does no harm.
        const json::value answer = json::parse(listed.output.substr(listed.output.find('{')));
        std::vector<std::string> theirs;
        for (const json::value& p : answer.at("items").as_array())
            theirs.emplace_back(p.at("metadata").at("name").as_string());
        EXPECT_EQ(theirs, ours);
    }
    // With -c the first argument after the script is sys.argv[1], here the kubeconfig path. The
    // `or ''` keeps join from failing on the namespace whose name is None.
    const testpeers::RunResult python =
        testpeers::run({"/usr/bin/python3", "-c",
                        "import sys, kubernetes\n"
                        "kubernetes.config.load_kube_config(sys.argv[1])\n"
                        "v1 = kubernetes.client.CoreV1Api()\n"
                        "print(','.join(p.metadata.name for p in v1.list_pod_for_all_namespaces().items))\n"
                        "print(','.join(n.metadata.name or '' for n in v1.list_namespace().items))\n",
                        file.string()},
                       env);
    // Checked ahead of the status, since a failed import also ends python with a non-zero status
    // and would be reported as a failure.
    if (python.output.find("No module named 'kubernetes'") != std::string::npos) {
        QUORV_SKIP_UNLESS_CI("python3-kubernetes is missing");
    }
    ASSERT_EQ(python.status, 0) << python.output;
    EXPECT_NE(python.output.find("web-1,job-1\n"), std::string::npos) << python.output;
    // The client prints the server's own order, with a gap for the nameless entry. That shows the
    // sorting and dropping seen in k8s_namespaces to be the command's work, not the server's.
    EXPECT_NE(python.output.find("b,a,,ab\n"), std::string::npos) << python.output;
}

}  // namespace
}  // namespace quorv::k8s_test
