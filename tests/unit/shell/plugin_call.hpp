// Routes one plug-in call from the main window, as the channel does, and waits for its answer.
#pragma once

#include <boost/json/object.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "shell/plugin_router.hpp"
#include "support/test_shell.hpp"

namespace quorv::shell {

// {resolved, json}; {false, "no answer"} when none came within 30 seconds.
inline std::pair<bool, std::string> route_plugin_call(PluginRouter& router, test::TestShell& shell,
                                                      const std::string& key, boost::json::object args) {
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto answer = promise->get_future();
    PluginCall call{key, "main", std::move(args), shell.context(),
                    dispatch::CallResponder([promise](bool resolved, std::string json) {
                        promise->set_value({resolved, std::move(json)});
                    })};
    router.route(call);
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {false, "no answer"};
    return answer.get();
}

}  // namespace quorv::shell
