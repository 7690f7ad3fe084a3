/*
 * Drives the application as the settings and sharing tests need it: through commands, through the
 * vault manager under its lock, or through SQL on the settings vault's file. first_run and unlock
 * use the same password, so unlock works on the identity that first_run made.
 */
#include "fixture.hpp"

#include <SQLiteCpp/Database.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "settings/settings.hpp"

namespace quorv::settings::testing {

json SettingsApp::ok(const std::string& command, const std::string& arguments) {
    auto answer = shell->call(command, arguments);
    EXPECT_TRUE(answer.resolved) << command << " " << arguments << " -> " << answer.json;
    return boost::json::parse(answer.json);
}

std::string SettingsApp::rejected(const std::string& command, const std::string& arguments) {
    auto answer = shell->call(command, arguments);
    EXPECT_FALSE(answer.resolved) << command << " " << arguments << " -> " << answer.json;
    auto value = boost::json::parse(answer.json);
    return value.is_string() ? std::string(value.get_string()) : answer.json;
}

void SettingsApp::first_run() {
    ok("vault_init_identity", R"({"password":"correct horse"})");
}

void SettingsApp::unlock() {
    ok("vault_unlock", R"({"password":"correct horse"})");
}

void SettingsApp::with_store(const std::function<boost::asio::awaitable<void>(vault::VaultManager&)>& work) {
    auto vaults = state->vault_lock;
    shell->runtime().block_on([&]() -> boost::asio::awaitable<void> {
        auto guard = co_await vaults->lock();
        co_await work(guard->manager);
    }());
}

std::optional<std::string> SettingsApp::settings_vault() {
    std::optional<std::string> id;
    with_store([&](vault::VaultManager& manager) -> boost::asio::awaitable<void> {
        id = find_settings_vault(manager);
        co_return;
    });
    return id;
}

void SettingsApp::sql_on_settings_vault(const std::string& sql) {
    // The lookup takes the vault lock and has released it again by the time the file is opened.
    const std::optional<std::string> id = settings_vault();
    // ASSERT leaves this function only; the calling test goes on.
    ASSERT_TRUE(id);
    SQLite::Database db((home.data_dir() / "vaults" / (*id + ".db")).string(), SQLite::OPEN_READWRITE);
    db.exec(sql);
}

// The serializer does the escaping, so keys with quotes or non-ASCII text arrive unchanged.
std::string key_arg(const std::string& key) {
    boost::json::object o;
    o["key"] = key;
    return boost::json::serialize(o);
}

// The value is sent as a JSON string even when it looks like JSON: {"size":12} travels as quoted
// text, not as an object.
std::string key_value(const std::string& key, const std::string& value) {
    boost::json::object o;
    o["key"] = key;
    o["value"] = value;
    return boost::json::serialize(o);
}

}  // namespace quorv::settings::testing
