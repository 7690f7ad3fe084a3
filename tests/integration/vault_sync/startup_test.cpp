// The application's start-up step gives the vault store the cloud database client, with the test
// root of the start-up options trusted beside the built-in roots and nothing else.
#include <gtest/gtest.h>

#include "app/cloud_client.hpp"
#include "peers/sqld.hpp"
#include "state/app_state.hpp"
#include "support/skip_unless_ci.hpp"
#include "support/temp_home.hpp"
#include "vault/support.hpp"

namespace quorv::app {
namespace {

using testpeers::FrontKind;

boost::asio::awaitable<Result<vault::VaultInfo>> create_cloud_vault(
    state::AppState& state, const vault::testing::IdentityMaterial& identity, std::string url) {
    auto guard = co_await state.vault_lock->lock();
    identity.unlock(guard->manager);
    co_return co_await guard->manager.create_vault("Team", vault::VaultType{vault::vault_type::Private{}},
                                                   std::move(url), std::string("token"));
}

constexpr const char* kDatabaseTaken = "This cloud database already holds a vault";

TEST(CloudClientStartup, TheTestRootOfTheStartOptionsIsTrustedAndNoOther) {
    if (const std::string why = testpeers::sqld_skip_reason(); !why.empty()) QUORV_SKIP_UNLESS_CI(why);
    auto server = testpeers::Sqld::start();
    auto front = testpeers::SqldFront::start(*server, FrontKind::tls);
    auto foreign = testpeers::SqldFront::start(*server, FrontKind::foreign_tls);
    runtime::Runtime rt{2, 2};
    const auto identity = vault::testing::IdentityMaterial::random();

    struct Case {
        std::optional<std::filesystem::path> test_ca;
        std::string url;
        bool reached;
    };
    const std::vector<Case> cases = {
        {front->ca_file(), front->url(), true},
        {std::nullopt, front->url(), false},
        {front->ca_file(), foreign->url(), false},
        {std::filesystem::path("/nonexistent/ca.pem"), front->url(), false},
        {std::nullopt, server->url(), true},  // plain http needs no root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + (c.test_ca ? " with " + c.test_ca->string() : " without a test root"));
        test::TempHome home;
        auto state = state::AppState::create(home.data_dir());
        install_cloud_client(*state, c.test_ca);
        auto created = rt.block_on(create_cloud_vault(*state, identity, c.url));
        // Every case talks to the one database: once a case has made its vault there, a later one
        // that reaches it is told the database holds a vault already, which it could only read there.
        const bool reached = created.ok() || created.message().rfind(kDatabaseTaken, 0) == 0;
        EXPECT_EQ(reached, c.reached) << (created.ok() ? "" : created.message());
        if (!c.reached && !created.ok()) {
            EXPECT_NE(created.message().find("certificate"), std::string::npos) << created.message();
        }
    }
}

}  // namespace
}  // namespace quorv::app
