// The application as the command tests drive it: a state over a temporary data directory, a
// memory key store, a fake security key (PIN "1234") and a cheap key derivation, and the
// in-process shell that runs the real dispatcher over it.
#pragma once

#include <memory>

#include "platform/platform.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv::test {

struct TestApp {
    TestApp();
    // The shell (and its runtime) goes before the state it serves.
    ~TestApp();
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    TempHome home;
    std::shared_ptr<platform::MemoryKeyStore> keystore = std::make_shared<platform::MemoryKeyStore>();
    std::shared_ptr<platform::FakeAuthenticator> authenticator =
        std::make_shared<platform::FakeAuthenticator>();
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<TestShell> shell;
};

}  // namespace quorv::test
