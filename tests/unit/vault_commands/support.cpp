/*
 * Runs vault commands through the in-process shell and turns their JSON answers into values a test
 * can compare. ok and rejected each make one call, check that it went the expected way and parse
 * the answer; first_run and make_vault are built on ok. internal_id goes past the dispatcher and
 * asks the vault manager directly.
 */
#include "support.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace quorv::ipc::testing {

VaultCommands::VaultCommands() = default;
VaultCommands::~VaultCommands() = default;

boost::json::value VaultCommands::ok(const std::string& command, const std::string& arguments) {
    auto answer = shell->call(command, arguments);
    EXPECT_TRUE(answer.resolved) << command << " " << arguments << " -> " << answer.json;
    return boost::json::parse(answer.json);
}

std::string VaultCommands::rejected(const std::string& command, const std::string& arguments) {
    auto answer = shell->call(command, arguments);
    EXPECT_FALSE(answer.resolved) << command << " " << arguments << " -> " << answer.json;
    auto value = boost::json::parse(answer.json);
    // An error that is a JSON string loses its quotes here; other JSON comes back as its raw text.
    return value.is_string() ? std::string(value.get_string()) : answer.json;
}

std::string VaultCommands::first_run(const std::string& password) {
    auto user = ok("vault_init_identity", args({{"password", password}}));
    return user.is_string() ? std::string(user.get_string()) : "";
}

std::string VaultCommands::make_vault(const std::string& name) {
    auto info = ok("vault_create", args({{"name", name}, {"vault_type", "private"}}));
    return info.is_object() ? std::string(info.at("id").as_string()) : "";
}

std::string VaultCommands::internal_id(const std::string& name) {
    std::string id;
    auto vaults = state->vault_lock;
    shell->runtime().block_on([&]() -> boost::asio::awaitable<void> {
        auto guard = co_await vaults->lock();
        // An unknown name gives an empty id and no failure, so a test has to check for that
        // itself.
        id = guard->manager.find_vault_id(name).value_or("");
    }());
    return id;
}

std::string args(std::initializer_list<std::pair<std::string, std::string>> members) {
    boost::json::object o;
    for (const auto& [k, v] : members) o[k] = v;
    return boost::json::serialize(o);
}

}  // namespace quorv::ipc::testing
