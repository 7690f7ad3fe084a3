/*
 * Drives the application's commands by name through its shell, with arguments and answers as JSON
 * text. Construction turns Containers on; engines then go straight into the registry held in the
 * application's state, where later calls find them by key. The checked calls report an unexpected
 * outcome without ending the test. Destruction closes the engines before the application.
 */
#include "engine_commands_support.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "container/registry.hpp"
#include "devops/switches.hpp"

namespace quorv::containers_test {

namespace json = boost::json;

CommandApp::CommandApp() : app_(std::make_unique<test::TestApp>()) {
    containers_on(true);
}

CommandApp::~CommandApp() {
    // The engines go before the runtime their connections were opened on.
    if (auto registry = app_->state->slot<container::ContainerSlot>().registry.try_lock()) {
        // `dropped` holds the result until this block ends, still ahead of the application's
        // reset.
        const auto dropped = container::close_all_engines(**registry);
    }
    app_.reset();
}

void CommandApp::containers_on(bool on) {
    app_->state->slot<devops::DevopsSwitches>().set(devops::Tool::containers, on);
}

// ASSERT_TRUE returns from this function only; the calling test goes on unless it checks for the
// failure.
void CommandApp::register_engine(const std::string& key, container::ConnectedEngine engine, bool read_only) {
    auto registry = app_->state->slot<container::ContainerSlot>().registry.try_lock();
    ASSERT_TRUE(registry.has_value());
    container::register_engine(**registry, key, std::move(engine), read_only);
}

// The target keeps its default; a caller that needs an SSH connection sets it on the result.
container::ConnectedEngine CommandApp::on_socket(const std::string& socket_path, container::Engine engine) {
    container::ConnectedEngine connected;
    connected.client = container::EngineClient::on_local_socket(socket_path);
    connected.engine = engine;
    connected.info.engine = engine;
    return connected;
}

test::Answer CommandApp::call(const std::string& command, const json::object& args) {
    return app_->shell->call(command, json::serialize(args));
}

json::value CommandApp::ok(const std::string& command, const json::object& args) {
    auto answer = call(command, args);
    EXPECT_TRUE(answer.resolved) << command << " -> " << answer.json;
    return json::parse(answer.json);
}

// An answer that is not a string comes back as raw JSON, so a failed comparison shows it.
std::string CommandApp::rejected(const std::string& command, const json::object& args) {
    auto answer = call(command, args);
    EXPECT_FALSE(answer.resolved) << command << " -> " << answer.json;
    auto value = json::parse(answer.json);
    return value.is_string() ? std::string(value.get_string()) : answer.json;
}

}  // namespace quorv::containers_test
