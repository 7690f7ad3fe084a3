// What the pod stream tests (logs, files) share: one stand-in API server for the whole program
// (started by the first test that needs it, stopped at the program's end), the containers' page
// harness (ordered calls, acknowledging channels) with Kubernetes switched on, and the stand-in's
// cluster opened under a key as k8s_open leaves it.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "ipc/k8s/commands.hpp"
#include "k8s/open_client.hpp"
#include "log_commands_harness.hpp"
#include "peers/k8s_api.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::k8s_test {

using containers_test::LogCommandsHarness;
using containers_test::PageChannel;
using Seen = PageChannel::Seen;

class PodStreams : public ::testing::Test {
  protected:
    // The program's one stand-in server; null (and `skip_reason()` set) when it cannot run here.
    static testpeers::KubeApi* api() {
        static const std::unique_ptr<testpeers::KubeApi> server =
            skip_reason().empty() ? testpeers::KubeApi::start() : nullptr;
        return server.get();
    }
    static const std::string& skip_reason() {
        static const std::string reason = testpeers::kube_api_skip_reason();
        return reason;
    }

    void SetUp() override {
        if (!skip_reason().empty()) QUORV_SKIP_UNLESS_CI(skip_reason());
        api_ = api();
        harness_ = std::make_unique<LogCommandsHarness>();
        switch_kubernetes(true);
    }
    void TearDown() override {
        // Every stream and cluster goes while the runtime still runs.
        if (harness_) switch_kubernetes(false);
        harness_.reset();
    }

    void switch_kubernetes(bool on) {
        const auto answer =
            harness_->call("devops_set_enabled",
                           std::string(R"({"tool":"kubernetes","enabled":)") + (on ? "true" : "false") + "}");
        ASSERT_TRUE(answer.resolved) << answer.json;
    }

    // Opens the stand-in server's cluster under `key`, as k8s_open leaves it.
    void open_cluster(const std::string& key = "c1") {
        testpeers::KubeconfigOptions options;
        options.token = "good";
        auto opened =
            harness_->runtime().block_on(k8s::open_kube_client(api_->kubeconfig(options), "fake", nullptr));
        ASSERT_TRUE(opened.ok()) << opened.message();
        auto cluster = std::make_shared<const k8s::OpenCluster>(std::move(*opened));
        auto& registry = ipc::k8s_cmd::kube_registry(harness_->state());
        harness_->runtime().block_on([&]() -> boost::asio::awaitable<void> {
            auto locked = co_await registry.lock();
            locked->open_clusters[key] = cluster;
        }());
    }

    testpeers::KubeApi* api_ = nullptr;
    std::unique_ptr<LogCommandsHarness> harness_;
};

}  // namespace quorv::k8s_test
