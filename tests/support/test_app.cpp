/*
 * Builds the state from the temporary home and the fake services, then the shell from that state;
 * the order matters because each step consumes the one before.
 */
#include "support/test_app.hpp"

#include <utility>

namespace quorv::test {

TestApp::TestApp() {
    identity::IdentityOptions options;
    options.kdf = crypto::Argon2idParams{256, 1, 4, 32};
    authenticator->set_pin("1234");
    state = state::AppState::create(home.data_dir(),
                                    platform::Services{keystore, authenticator, platform::system_hello()},
                                    std::move(options));
    shell = TestShell::create(state);
}

TestApp::~TestApp() {
    shell.reset();
}

}  // namespace quorv::test
