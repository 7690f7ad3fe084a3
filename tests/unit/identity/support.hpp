// Shared pieces of the identity tests: a captured log, a vault state on a temporary data
// directory with fake platform services, and cheap Argon2id parameters.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "identity/records.hpp"
#include "identity/vault_state.hpp"
#include "platform/platform.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace quorv::identity::test {

using quorv::test::LogCapture;

// Argon2id made cheap for tests (the key derivation itself is checked against known answers).
crypto::Argon2idParams fast_kdf();

struct Fixture {
    Fixture();
    quorv::test::TempHome home;
    runtime::Runtime rt{2, 4};
    std::shared_ptr<platform::MemoryKeyStore> keystore = std::make_shared<platform::MemoryKeyStore>();
    std::shared_ptr<platform::FakeAuthenticator> authenticator =
        std::make_shared<platform::FakeAuthenticator>();
    std::shared_ptr<platform::FakeHelloSigner> hello = std::make_shared<platform::FakeHelloSigner>();
    std::unique_ptr<runtime::Mutex<VaultState>> vault;
    // The master-password key derivations since the fixture was made.
    std::shared_ptr<std::atomic<int>> derivations = std::make_shared<std::atomic<int>>(0);
    // Run at each derivation's start, after it is counted, on the thread that derives.
    std::shared_ptr<std::function<void()>> derivation_hook = std::make_shared<std::function<void()>>();

    // A new state over the same data directory and platform (a restart of the program).
    void restart();
    // The state without holding the lock: the tests run one operation at a time, so nothing
    // else holds it meanwhile.
    VaultState& state();
    VaultIdentity& identity() { return state().identity; }
    vault::VaultManager& manager() { return state().manager; }
    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return rt.block_on(std::move(task));
    }
    std::filesystem::path dir() const { return home.data_dir(); }
    std::string identity_text() const;
    // The identity file as the writer left it.
    StoredIdentity stored() const;
};

}  // namespace quorv::identity::test
