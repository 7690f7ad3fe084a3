// A cluster whose API server never answers its lists, through the real dispatcher as one page sends
// the calls: the stalled lists hold only that cluster's places, so the page's state reads are
// answered meanwhile, and closing the cluster answers at once and ends every list with a sentence,
// giving every place back.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/origin.hpp"
#include "k8s/api_client.hpp"
#include "kube_fixture.hpp"

namespace quorv::k8s_test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using SilentServer = KubeCommands;

std::size_t pod_lists(const std::vector<json::value>& requests) {
    std::size_t n = 0;
    for (const json::value& r : requests) n += r.at("path") == "/api/v1/namespaces/shop/pods" ? 1 : 0;
    return n;
}

TEST_F(SilentServer, ClosingTheClusterEndsItsTenSilentListsAtOnce) {
    api().set_world(R"({"tokens":["good"],"hang":["pods"]})");
    const std::string key = open(good_kubeconfig());
    api().clear_requests();
    auto page = std::make_shared<dispatch::CallOrigin>();
    const std::size_t places = dispatch::CallOrigin::kDefaultRunningLimit;
    const std::string list = json::serialize(json::object{{"key", key}, {"namespace", "shop"}});
    std::vector<std::future<test::Answer>> lists;
    for (std::int64_t call = 1; call <= 10; ++call)
        lists.push_back(shell->invoke("k8s_pods", list, "main", page, 0, call).answer);
    for (int i = 0; i < 3000 && pod_lists(requests()) < places; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(pod_lists(requests()), places);
    EXPECT_EQ(page->waiting(), 10 - places);

    auto clusters = shell->invoke("k8s_clusters", "{}", "main", page).answer;
    ASSERT_EQ(clusters.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(clusters.get().resolved);

    // Well within the 60 s each list may wait.
    auto closed =
        shell->invoke("k8s_close", json::serialize(json::object{{"key", key}}), "main", page).answer;
    ASSERT_EQ(closed.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(closed.get().resolved);
    for (std::int64_t call = 1; call <= 10; ++call) {
        SCOPED_TRACE(call);
        ASSERT_EQ(lists[call - 1].wait_for(30s), std::future_status::ready);
        const test::Answer answer = lists[call - 1].get();
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.json, quoted(call <= static_cast<std::int64_t>(places)
                                          ? std::string(k8s::kCallsClosed)
                                          : std::string("Not connected to that cluster; open it again.")));
    }
    for (int i = 0; i < 3000 && (page->running() != 0 || page->waiting() != 0); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(page->running(), 0U);
    EXPECT_EQ(page->waiting(), 0U);
}

}  // namespace
}  // namespace quorv::k8s_test
