// Large lists: thousands of pods come out as the rows of what kubectl lists from the same server;
// a list past what one page shows ends with a sentence (too many rows, rows too large, one item too
// large), as does a list that never ends, and the cluster keeps answering; and a list of 50,000 pods, in a
// process of its own, peaks within a small multiple of the answer and gives the memory back afterwards.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "k8s/rows.hpp"
#include "kube_fixture.hpp"
#include "peers/process.hpp"
#include "records/records.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::k8s_test {
namespace {

namespace json = boost::json;

using LargeLists = KubeCommands;

std::string list_key_args(const std::string& key, const std::string& more = "") {
    return R"({"key":")" + key + "\"" + more + "}";
}

// `count` pods in a few namespaces, going round the states the status word reads: running and
// ready, crash-looping, init containers at work or failed, terminated, deleted, lost, pending.
std::string pods_json(int count) {
    static const char* const kStatuses[] = {
        R"({"phase":"Running","containerStatuses":[{"name":"app","ready":true,"restartCount":1,"state":{"running":{}}},)"
        R"({"name":"side","ready":true,"restartCount":0,"state":{"running":{}}}]})",
        R"({"phase":"Running","containerStatuses":[{"name":"app","ready":false,"restartCount":7,)"
        R"("state":{"waiting":{"reason":"CrashLoopBackOff"}}},{"name":"side","ready":true,"state":{"running":{}}}]})",
        R"({"phase":"Pending","initContainerStatuses":[{"state":{"terminated":{"exitCode":0}}},{"state":{"running":{}}}]})",
        R"({"phase":"Pending","initContainerStatuses":[{"state":{"terminated":{"exitCode":1,"signal":9}}}]})",
        R"({"phase":"Succeeded","containerStatuses":[{"name":"app","ready":false,"state":{"terminated":{"exitCode":0,)"
        R"("reason":"Completed"}}},{"name":"side","ready":false,"state":{"terminated":{"exitCode":137}}}]})",
        R"({"phase":"Running","reason":"NodeLost"})",
        R"({"phase":"Pending"})",
    };
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        const int kind = i % 7;
        if (i > 0) out += ",";
        out += R"({"metadata":{"name":"pod-)" + std::to_string(i) + R"(","namespace":"ns-)" +
               std::to_string(i % 13) + R"(","uid":"0f6c2a52-4b7e-4d7a-9a1e-)" +
               std::to_string(100000000000 + i) + R"(","creationTimestamp":"2026-03-0)" +
               std::to_string(1 + i % 9) + "T10:" + std::to_string(10 + i % 50) + R"(:00)" +
               (i % 5 == 0 ? ".25" : "") + R"(Z","labels":{"app":"shop","tier":"web"})";
        if (kind == 5 || i % 11 == 0) out += R"(,"deletionTimestamp":"2026-03-09T00:00:00Z")";
        if (i % 3 != 0)
            out += R"(,"ownerReferences":[{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"web-)" +
                   std::to_string(i % 17) + R"(","uid":"u","controller":true}])";
        out +=
            R"(},"spec":{"nodeName":"node-)" + std::to_string(i % 5) +
            R"(","containers":[{"name":"app","image":"registry.example/shop/app:1.2.3","ports":[{"containerPort":8080}]},)"
            R"({"name":"side","image":"registry.example/shop/side:4"}])";
        if (kind == 2 || kind == 3) out += R"(,"initContainers":[{"name":"migrate"},{"name":"seed"}])";
        out += R"(},"status":)" + std::string(kind == 6 && i % 2 == 0 ? "null" : kStatuses[kind]) + "}";
    }
    return out + "]";
}

std::string world_with_pods(const std::string& pods) {
    return R"({"tokens":["good"],"objects":{"namespaces":[{"metadata":{"name":"ns-0"}}],"pods":)" + pods +
           "}}";
}

const std::map<std::string, std::string>& client_env() {
    static const std::map<std::string, std::string> env{{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                                        {"HOME", KubeCommands::api().dir().string()}};
    return env;
}

bool kubectl_installed() {
    return std::filesystem::exists("/usr/bin/kubectl") || std::filesystem::exists("/usr/local/bin/kubectl");
}

TEST_F(LargeLists, ThousandsOfPodsAreTheRowsOfWhatKubectlLists) {
    if (!kubectl_installed()) {
        QUORV_SKIP_UNLESS_CI("kubectl is missing");
    }
    api().set_world(world_with_pods(pods_json(2000)));
    const std::string kubeconfig = good_kubeconfig();
    const std::filesystem::path file = api().dir() / "large.kubeconfig";
    std::ofstream(file) << kubeconfig;
    const std::string key = open(kubeconfig);
    const json::value rows = ok("k8s_pods", list_key_args(key));

    const testpeers::RunResult listed = testpeers::run(
        {"kubectl", "--kubeconfig", file.string(), "get", "pods", "-A", "-o", "json"}, client_env());
    ASSERT_EQ(listed.status, 0) << listed.output;
    const json::value answer = json::parse(listed.output.substr(listed.output.find('{')));
    const json::array& items = answer.at("items").as_array();
    ASSERT_EQ(items.size(), 2000U);
    ASSERT_EQ(rows.as_array().size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        ASSERT_EQ(json::serialize(rows.as_array()[i]), records::to_json(k8s::pod_row(items[i])))
            << "pod " << i;
    // The words vary as the pods do.
    EXPECT_EQ(rows.as_array()[1].at("status"), "CrashLoopBackOff");
    EXPECT_EQ(rows.as_array()[2].at("status"), "Init:1/2");
    EXPECT_EQ(rows.as_array()[0].at("status"), "Terminating");
}

struct PastCase {
    const char* what;
    std::string pods;
    const char* ns;  // "" for every namespace
    std::string sentence;
};

TEST_F(LargeLists, AListPastWhatAPageShowsEndsWithASentenceAndTheClusterAnswersOn) {
    std::string many = "[";
    for (int i = 0; i <= 100000; ++i) many += std::string(i > 0 ? "," : "") + R"({"metadata":{"name":"p"}})";
    many += "]";
    std::string wide = "[";
    const std::string long_name(1024 * 1024, 'n');
    for (int i = 0; i < 16; ++i)
        wide += std::string(i > 0 ? "," : "") + R"({"metadata":{"name":")" + long_name +
                R"(","namespace":"shop"}})";
    wide += "]";
    const std::string huge = R"([{"metadata":{"name":"big","namespace":"shop","annotations":{"a":")" +
                             std::string(9 * 1024 * 1024, 'a') + R"("}}}])";
    const std::vector<PastCase> cases = {
        {"more rows than a page shows", many, "",
         "The cluster answered more than 100000 pods; a page shows no more. Choose one namespace to list "
         "fewer."},
        {"rows larger than a page shows", wide, "shop",
         "The cluster answered more pods than fit in 15 MiB; a page shows no more."},
        {"one item too large", huge, "shop", "An item of the list is larger than 8 MiB"},
    };
    const std::string key = open(good_kubeconfig());
    for (const PastCase& c : cases) {
        api().set_world(world_with_pods(c.pods));
        const std::string more =
            *c.ns != '\0' ? std::string(R"(,"namespace":")") + c.ns + "\"" : std::string();
        EXPECT_EQ(rejected("k8s_pods", list_key_args(key, more)).substr(0, 200), c.sentence) << c.what;
        EXPECT_EQ(json::serialize(ok("k8s_namespaces", list_key_args(key))), R"(["ns-0"])") << c.what;
    }
}

// A server whose list never ends: the call ends at the first bound it passes, with its sentence, and
// the cluster answers the next call.
TEST_F(LargeLists, AnEndlessListEndsAtItsBoundWithASentence) {
    const std::string key = open(good_kubeconfig());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"items",
         "The cluster answered more than 100000 pods; a page shows no more. Choose one namespace to list "
         "fewer."},
        {"text", "An item of the list is larger than 8 MiB"},
        {"garbage", "The answer is not JSON: syntax error"},
    };
    for (const auto& [how, sentence] : cases) {
        api().set_world(R"({"tokens":["good"],"endless":{"pods":")" + how +
                        R"("},"objects":{"namespaces":[{"metadata":{"name":"ns-0"}}]}})");
        EXPECT_EQ(rejected("k8s_pods", list_key_args(key)).substr(0, 200), sentence) << how;
        EXPECT_EQ(json::serialize(ok("k8s_namespaces", list_key_args(key))), R"(["ns-0"])") << how;
    }
}

// Peak resident memory of the list alone (the process's high-water mark past what it held before
// the list), against the size of the answer: well within three times the answer, and the memory
// given back once the rows are gone.
TEST_F(LargeLists, FiftyThousandPodsPeakWithinASmallMultipleOfTheAnswer) {
    api().set_world(world_with_pods(pods_json(50000)));
    const std::filesystem::path file = api().dir() / "memory.kubeconfig";
    std::ofstream(file) << good_kubeconfig();
    const testpeers::RunResult probe =
        testpeers::run({QUORV_K8S_LIST_MEMORY, file.string(), "fake"}, client_env());
    ASSERT_EQ(probe.status, 0) << probe.output;
    const json::value figures = json::parse(probe.output);
    std::cout << "50,000 pods: " << probe.output;
    EXPECT_EQ(figures.at("rows").to_number<std::int64_t>(), 50000);
    const auto answer_kib = figures.at("answer").to_number<std::int64_t>() / 1024;
    const auto before = figures.at("before_kib").to_number<std::int64_t>();
    const auto peak = figures.at("peak_kib").to_number<std::int64_t>();
    const auto after = figures.at("after_kib").to_number<std::int64_t>();
    EXPECT_LT(peak - before, 3 * answer_kib);
    EXPECT_LT(after - before, answer_kib);
}

}  // namespace
}  // namespace quorv::k8s_test
