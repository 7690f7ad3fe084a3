// The updater plug-in's commands as the channel routes them.
#include "shell/updater_plugin.hpp"

#include <gtest/gtest.h>

#include <future>

#include "plugin_call.hpp"
#include "support/test_shell.hpp"

namespace quorv::shell {
namespace {

// Each test gets its own shell and router. The router starts without the updater's commands, so a
// test calls install with its endpoints before it routes anything.
class UpdaterPlugin : public ::testing::Test {
  protected:
    // Routes one plug-in call and waits for its answer: {resolved, json}.
    std::pair<bool, std::string> route(const std::string& key, boost::json::object args = {}) {
        return route_plugin_call(router_, *shell_, key, std::move(args));
    }
    void install(std::vector<std::string> endpoints) {
        update::UpdaterOptions options;
        options.current_version = "0.8.7";
        install_updater_plugin(router_, update::UpdaterSettings{std::move(endpoints), "", true}, options);
    }

    std::shared_ptr<test::TestShell> shell_ = test::TestShell::create();
    PluginRouter router_{false};
};

TEST_F(UpdaterPlugin, CheckRefusesAnEndpointThatIsNotHttps) {
    // The good endpoint stands first: looking at that one alone would let the plain http address
    // through. One insecure entry refuses the whole check.
    install({"https://127.0.0.1:1/latest.json", "http://127.0.0.1:1/latest.json"});
    auto [resolved, json] = route("plugin:updater|check");
    EXPECT_FALSE(resolved);
    EXPECT_EQ(json, R"("The configured updater endpoint must use a secure protocol like `https`.")");
}

TEST_F(UpdaterPlugin, CheckPassesOnTheConnectionError) {
    // Nothing normally listens on port 1 of the loopback address, so the check fails while
    // connecting, with no outside network needed.
    install({"https://127.0.0.1:1/latest.json"});
    auto [resolved, json] = route("plugin:updater|check");
    EXPECT_FALSE(resolved);
    // The wording of a connection error depends on the system, so the test only rules out the bare
    // "no answer".
    EXPECT_NE(json, "\"no answer\"");
}

TEST_F(UpdaterPlugin, DownloadNeedsAReleaseFromACheck) {
    install({"https://127.0.0.1:1/latest.json"});
    // No check has run, so no "rid" can name a release. A missing, a numeric and a wrongly typed
    // one all get the same sentence instead of an argument error.
    for (const auto& args :
         {boost::json::object{}, boost::json::object{{"rid", 1}}, boost::json::object{{"rid", "x"}}}) {
        auto [resolved, json] = route("plugin:updater|download_and_install", args);
        EXPECT_FALSE(resolved);
        EXPECT_EQ(json, R"("No update is waiting to be downloaded; check for updates first.")");
    }
}

}  // namespace
}  // namespace quorv::shell
