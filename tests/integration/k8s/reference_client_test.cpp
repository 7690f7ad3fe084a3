// The stand-in API server checked with the real kubectl, the same server the commands' tests use:
// discovery (verbs, short names, the scale subresource), Table answers for `get`, lists paged with
// limit and continue, a pod's log with kubectl's own query, a delete with kubectl's body, a scale
// through the scale subresource, and a watch that shows a change while it runs.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kube_fixture.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::k8s_test {
namespace {

namespace json = boost::json;

using ReferenceClient = KubeCommands;

constexpr const char* kShop = R"({"tokens":["good"],"objects":{
  "pods":[{"metadata":{"name":"web","namespace":"shop","resourceVersion":"3"},
           "spec":{"containers":[{"name":"app"}]},
           "status":{"phase":"Running","containerStatuses":[{"name":"app","ready":true,"restartCount":2}]}},
          {"metadata":{"name":"db","namespace":"shop","resourceVersion":"4"},
           "spec":{"containers":[{"name":"db"}]},"status":{"phase":"Pending"}},
          {"metadata":{"name":"job-1","namespace":"batch","resourceVersion":"5"},
           "spec":{"containers":[{"name":"x"}]}}],
  "namespaces":[{"metadata":{"name":"shop"}},{"metadata":{"name":"batch"}}],
  "deployments":[{"metadata":{"name":"web","namespace":"shop","resourceVersion":"6"},"spec":{"replicas":3}}]},
  "logs":{"shop/web":{"lines":["one\n","two\n"],"container":"app"}}})";

class Kubectl {
  public:
    explicit Kubectl(const std::filesystem::path& dir, const std::string& kubeconfig)
        : file_(dir / "kubectl.kubeconfig"), home_(dir) {
        std::ofstream(file_) << kubeconfig;
    }
    testpeers::RunResult operator()(std::vector<std::string> words) const {
        std::vector<std::string> argv = {"kubectl", "--kubeconfig", file_.string(), "--request-timeout=20s"};
        argv.insert(argv.end(), words.begin(), words.end());
        return testpeers::run(argv, {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", home_.string()}});
    }

  private:
    std::filesystem::path file_;
    std::filesystem::path home_;
};

bool have_kubectl() {
    return std::filesystem::exists("/usr/bin/kubectl") || std::filesystem::exists("/usr/local/bin/kubectl");
}

std::vector<std::string> names(const json::value& list) {
    std::vector<std::string> out;
    for (const json::value& item : list.at("items").as_array())
        out.emplace_back(item.at("metadata").at("name").as_string());
    return out;
}

TEST_F(ReferenceClient, GetListsPagesAndPrintsTheServersTable) {
    if (!have_kubectl()) QUORV_SKIP_UNLESS_CI("kubectl is missing");
    api().set_world(kShop);
    const Kubectl kubectl(api().dir(), good_kubeconfig());

    const testpeers::RunResult table = kubectl({"get", "po", "-n", "shop"});
    ASSERT_EQ(table.status, 0) << table.output;
    EXPECT_NE(table.output.find("NAME   READY   STATUS    RESTARTS   AGE\n"), std::string::npos)
        << table.output;
    EXPECT_NE(table.output.find("web    1/1     Running   2"), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("db     0/1     Pending   0"), std::string::npos) << table.output;
    EXPECT_EQ(table.output.find("job-1"), std::string::npos) << table.output;
    const testpeers::RunResult deploy = kubectl({"get", "deploy", "-n", "shop"});
    ASSERT_EQ(deploy.status, 0) << deploy.output;
    EXPECT_NE(deploy.output.find("web    0/3"), std::string::npos) << deploy.output;

    // One item a page: kubectl follows the continue tokens to the end.
    api().clear_requests();
    const testpeers::RunResult paged = kubectl({"get", "pods", "-A", "-o", "json", "--chunk-size=1"});
    ASSERT_EQ(paged.status, 0) << paged.output;
    EXPECT_EQ(names(json::parse(paged.output)), (std::vector<std::string>{"web", "db", "job-1"}));
    int pages = 0;
    for (const json::value& r : requests())
        if (r.at("path") == "/api/v1/pods") ++pages;
    EXPECT_EQ(pages, 3);

    // The same list as the commands give.
    const std::string key = open(good_kubeconfig());
    const json::value ours = ok("k8s_pods", R"({"key":")" + key + R"("})");
    std::vector<std::string> our_names;
    for (const json::value& p : ours.as_array()) our_names.emplace_back(p.at("name").as_string());
    EXPECT_EQ(our_names, (std::vector<std::string>{"web", "db", "job-1"}));

    const testpeers::RunResult unknown = kubectl({"get", "pod", "nope", "-n", "shop"});
    EXPECT_NE(unknown.status, 0);
    EXPECT_NE(unknown.output.find(R"(pods "nope" not found)"), std::string::npos) << unknown.output;
    api().clear_requests();
}

TEST_F(ReferenceClient, LogsDeleteAndScaleChangeWhatTheServerServes) {
    if (!have_kubectl()) QUORV_SKIP_UNLESS_CI("kubectl is missing");
    api().set_world(kShop);
    const Kubectl kubectl(api().dir(), good_kubeconfig());

    const testpeers::RunResult logs = kubectl({"logs", "web", "-n", "shop"});
    ASSERT_EQ(logs.status, 0) << logs.output;
    EXPECT_EQ(logs.output, "one\ntwo\n");

    const testpeers::RunResult deleted = kubectl({"delete", "pod", "db", "-n", "shop"});
    ASSERT_EQ(deleted.status, 0) << deleted.output;
    EXPECT_NE(deleted.output.find(R"(pod "db" deleted)"), std::string::npos) << deleted.output;
    const testpeers::RunResult again = kubectl({"delete", "pod", "db", "-n", "shop"});
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.output.find(R"(pods "db" not found)"), std::string::npos) << again.output;

    const testpeers::RunResult scaled = kubectl({"scale", "deployment", "web", "--replicas=0", "-n", "shop"});
    ASSERT_EQ(scaled.status, 0) << scaled.output;
    EXPECT_NE(scaled.output.find("deployment.apps/web scaled"), std::string::npos) << scaled.output;

    const json::value now = json::parse(api().world());
    EXPECT_EQ(names(json::value{{"items", now.at("objects").at("pods")}}),
              (std::vector<std::string>{"web", "job-1"}));
    EXPECT_EQ(now.at("objects").at("deployments").at(0).at("spec").at("replicas"), 0);

    // What a server refuses, with a server's codes: a name taken (409), a method a path does not
    // take (405).
    const std::filesystem::path manifest = api().dir() / "web.json";
    std::ofstream(manifest) << R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web"},)"
                               R"("spec":{"containers":[{"name":"app","image":"web:1"}]}})";
    const testpeers::RunResult taken =
        kubectl({"create", "-n", "shop", "--validate=false", "-f", manifest.string()});
    EXPECT_NE(taken.status, 0);
    EXPECT_NE(taken.output.find(R"(pods "web" already exists)"), std::string::npos) << taken.output;
    const testpeers::RunResult put =
        kubectl({"replace", "--raw", "/api/v1/namespaces/shop/pods", "-f", manifest.string()});
    EXPECT_NE(put.status, 0);
    EXPECT_NE(put.output.find("MethodNotAllowed"), std::string::npos) << put.output;
    api().clear_requests();
}

TEST_F(ReferenceClient, AWatchShowsAChangeUntilItsTimeIsUp) {
    if (!have_kubectl()) QUORV_SKIP_UNLESS_CI("kubectl is missing");
    api().set_world(kShop);
    const Kubectl kubectl(api().dir(), good_kubeconfig());
    api().clear_requests();

    testpeers::RunResult watched;
    std::thread watcher([&] {
        // The watch runs for a bounded time, set by the client's own limit (the last one given).
        watched = kubectl({"get", "pods", "-n", "shop", "-w", "--request-timeout=6s"});
    });
    // Once the watch is asked, a change of the pod comes to it.
    bool asked = false;
    for (int i = 0; i < 400 && !asked; ++i) {
        for (const json::value& r : requests())
            if (std::string(r.at("query").as_string()).find("watch=true") != std::string::npos) asked = true;
        if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(asked);
    const std::string key = open(good_kubeconfig());
    EXPECT_TRUE(ok("k8s_delete", R"({"key":")" + key + R"(","kind":"Pod","namespace":"shop","name":"db"})")
                    .is_null());
    watcher.join();
    EXPECT_EQ(watched.status, 0) << watched.output;
    // The list first, then the pod again as the watch tells its deletion.
    EXPECT_NE(watched.output.find("NAME   READY   STATUS    RESTARTS   AGE\n"), std::string::npos)
        << watched.output;
    std::size_t db_lines = 0;
    for (std::size_t at = watched.output.find("\ndb "); at != std::string::npos;
         at = watched.output.find("\ndb ", at + 1))
        ++db_lines;
    EXPECT_EQ(db_lines, 2U) << watched.output;
    api().clear_requests();
}

// The stand-in takes a path decoded and with the slashes at its ends dropped, as the API server
// does: a name "/" sent as "%2F" reaches the collection, "web%2F" the pod web. kubectl itself never
// sends a name holding "/" or "%", nor "." or "..", and neither does Quorv.
TEST_F(ReferenceClient, PathsAreRoutedDecodedAndTrimmedAndKubectlSendsNoNameThatIsNotOneObject) {
    if (!have_kubectl()) QUORV_SKIP_UNLESS_CI("kubectl is missing");
    api().set_world(kShop);
    const Kubectl kubectl(api().dir(), good_kubeconfig());

    const testpeers::RunResult listed = kubectl({"get", "--raw", "/api/v1/namespaces/shop/pods/%2F"});
    ASSERT_EQ(listed.status, 0) << listed.output;
    const json::value list = json::parse(listed.output);
    EXPECT_EQ(list.at("kind"), "PodList");
    EXPECT_EQ(names(list), (std::vector<std::string>{"web", "db"}));
    const testpeers::RunResult one = kubectl({"get", "--raw", "/api/v1/namespaces/shop/pods/web%2F"});
    ASSERT_EQ(one.status, 0) << one.output;
    EXPECT_EQ(json::parse(one.output).at("metadata").at("name"), "web");
    const testpeers::RunResult below = kubectl({"get", "--raw", "/api/v1/namespaces/shop/pods/web%2Fx"});
    EXPECT_NE(below.status, 0) << below.output;

    api().clear_requests();
    for (const std::string name : {"..", ".", "a%2Fb", "web%"}) {
        const testpeers::RunResult refused = kubectl({"delete", "pod", "-n", "shop", name});
        EXPECT_NE(refused.status, 0) << name << ": " << refused.output;
        EXPECT_NE(refused.output.find("invalid resource name"), std::string::npos)
            << name << ": " << refused.output;
    }
    // kubectl may ask for discovery, never for a pod.
    for (const json::value& request : requests())
        EXPECT_EQ(std::string(request.at("path").as_string()).find("/pods"), std::string::npos) << request;
    const std::string key = open(good_kubeconfig());
    for (const std::string name : {"..", ".", "a%2Fb", "web%", "/", "web/"})
        EXPECT_EQ(
            rejected("k8s_delete", R"({"key":")" + key + R"(","kind":"Pod","namespace":"shop","name":)" +
                                       quoted(name) + "}")
                .rfind("Nothing was sent. ", 0),
            0U)
            << name;
    const testpeers::RunResult still = kubectl({"get", "po", "-n", "shop", "-o", "name"});
    ASSERT_EQ(still.status, 0) << still.output;
    EXPECT_EQ(still.output, "pod/web\npod/db\n");
}

}  // namespace
}  // namespace quorv::k8s_test
