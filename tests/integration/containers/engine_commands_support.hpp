// Shared pieces of the container command tests: the application driven through the real
// dispatcher, with Containers on and engines put straight into its registry.
#pragma once

#include <memory>
#include <string>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "container/engine_detect.hpp"
#include "support/test_app.hpp"

namespace quorv::containers_test {

class CommandApp {
  public:
    CommandApp();
    ~CommandApp();
    CommandApp(const CommandApp&) = delete;
    CommandApp& operator=(const CommandApp&) = delete;

    void containers_on(bool on);
    // Registers `engine` under `key` as an open command would.
    void register_engine(const std::string& key, container::ConnectedEngine engine, bool read_only);
    // An engine on the API socket at `socket_path` of this machine, as the engine reported `engine`.
    static container::ConnectedEngine on_socket(const std::string& socket_path,
                                                container::Engine engine = container::Engine::docker);

    test::Answer call(const std::string& command, const boost::json::object& args);
    // A resolved call's value; fails the test when the call was rejected.
    boost::json::value ok(const std::string& command, const boost::json::object& args);
    // A rejected call's sentence; fails the test when the call resolved.
    std::string rejected(const std::string& command, const boost::json::object& args);

    test::TestApp& app() { return *app_; }

  private:
    std::unique_ptr<test::TestApp> app_;
};

}  // namespace quorv::containers_test
