/*
 * Sets up an unlocked vault in a temporary home and gives the session tests two ways to it: ok and
 * rejected send commands through the shell, while the other helpers go past the commands to the
 * vault manager. That direct path runs through with_manager, which takes the vault lock on the
 * shell's runtime, runs a coroutine and blocks until it is done, so results can be written to the
 * caller's locals. The fixture keeps kek, so that become_user can change the identity without
 * losing the vault key.
 */
#include "support.hpp"

#include <boost/json/parse.hpp>

#include <array>

#include "crypto/random.hpp"
#include "crypto/shield.hpp"
#include "vault/category.hpp"

namespace quorv::sessions::testing {

namespace asio = boost::asio;

// The key made here is not handed back; a caller that needs it later, as the fixture does, passes
// its own.
asio::awaitable<void> unlock_fresh(vault::VaultManager& manager) {
    std::array<std::uint8_t, 32> kek{};
    crypto::fill_random(kek);
    co_await unlock_fresh(manager, kek);
}

// kek is taken by value so that the coroutine frame has its own copy; manager is a reference and
// must outlive the coroutine.
asio::awaitable<void> unlock_fresh(vault::VaultManager& manager, std::array<std::uint8_t, 32> kek) {
    std::array<std::uint8_t, 32> secret{};
    crypto::fill_random(secret);
    manager.set_user_uuid(crypto::random_uuid_v4());
    manager.set_identity_keys(crypto::Shielded::from_key_bytes(kek),
                              crypto::Shielded::from_key_bytes(secret));
    Status prepared = co_await manager.prepare_vaults();
    // A coroutine can't contain the plain return inside gtest's ASSERT macros, so a failure is
    // recorded with EXPECT and the body goes on.
    EXPECT_TRUE(prepared.ok()) << (prepared.ok() ? "" : prepared.message());
}

// The initialisers rely on the member order home, state, shell: the state needs the directory and
// the shell needs the state.
SessionCommands::SessionCommands()
    : state(state::AppState::create(home.data_dir())), shell(test::TestShell::create(state)) {
    crypto::fill_random(kek);
    with_manager([this](vault::VaultManager& m) { return unlock_fresh(m, kek); });
}

SessionCommands::~SessionCommands() {
    shell.reset();
}

void SessionCommands::with_manager(const std::function<asio::awaitable<void>(vault::VaultManager&)>& f) {
    auto vaults = state->vault_lock;
    // The closure is a temporary, but it lives until block_on returns, so f and vaults can be
    // captured by reference.
    shell->runtime().block_on([&]() -> asio::awaitable<void> {
        auto guard = co_await vaults->lock();
        co_await f(guard->manager);
    }());
}

// A failed creation fails the test and gives an empty id.
std::string SessionCommands::make_vault(const std::string& name) {
    std::string id;
    with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
        auto info = co_await m.create_vault(name, vault::VaultType{vault::vault_type::Private{}});
        EXPECT_TRUE(info.ok()) << (info.ok() ? "" : info.message());
        if (info) id = info->id;
    });
    return id;
}

std::string SessionCommands::internal_id(std::string_view name) {
    std::string id;
    with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
        id = m.find_vault_id(name).value_or("");
        co_return;
    });
    return id;
}

void SessionCommands::put_record(const std::string& vault_id, const std::string& id,
                                 const std::string& category, const std::string& text) {
    with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
        auto parsed = vault::SecretCategory::parse(category);
        EXPECT_TRUE(parsed.ok());
        Status put =
            co_await m.put_secret(vault_id, id, "record " + id, *parsed, crypto::SecretBytes::copy_of(text));
        EXPECT_TRUE(put.ok()) << (put.ok() ? "" : put.message());
    });
}

std::string SessionCommands::read_record(const std::string& vault_id, const std::string& id) {
    std::string text;
    with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
        auto payload = co_await m.read_secret(vault_id, id);
        // Errors come back in angle brackets instead of failing the test, so a test can compare
        // them.
        text = payload ? std::string(payload->view()) : "<" + payload.message() + ">";
    });
    return text;
}

bool SessionCommands::exists(const std::string& vault_id, const std::string& id) {
    bool found = false;
    with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
        found = co_await m.secret_exists(vault_id, id);
    });
    return found;
}

void SessionCommands::lock_vault() {
    with_manager([](vault::VaultManager& m) -> asio::awaitable<void> {
        m.lock();
        co_return;
    });
}

void SessionCommands::become_user(const std::string& user_uuid,
                                  const std::array<std::uint8_t, 32>& identity_secret) {
    with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
        m.set_user_uuid(user_uuid);
        m.set_identity_keys(crypto::Shielded::from_key_bytes(kek),
                            crypto::Shielded::from_key_bytes(identity_secret));
        co_return;
    });
}

boost::json::value SessionCommands::ok(const std::string& command, const std::string& args) {
    auto answer = shell->call(command, args);
    EXPECT_TRUE(answer.resolved) << command << " " << args << " -> " << answer.json;
    return boost::json::parse(answer.json);
}

// A rejection that is a JSON string is parsed to take off its quotes and escapes; another kind of
// value is returned as raw JSON.
std::string SessionCommands::rejected(const std::string& command, const std::string& args) {
    auto answer = shell->call(command, args);
    EXPECT_FALSE(answer.resolved) << command << " " << args << " -> " << answer.json;
    auto value = boost::json::parse(answer.json);
    return value.is_string() ? std::string(value.get_string()) : answer.json;
}

}  // namespace quorv::sessions::testing
