// The application with stand-in devices for end-to-end tests: an in-process FIDO2 authenticator
// whose PIN is QUORV_TEST_KEY_PIN (default "4321"), so security-key enrolment and unlock can be
// driven from the page, and an in-memory key store. Everything else is the real program.
#include <cstdlib>
#include <memory>

#include "app/startup.hpp"
#include "platform/keystore.hpp"
#include "platform/security_key.hpp"

int main(int argc, char** argv) {
    auto options = quorv::app::parse_arguments(argc, argv);
    options.services = [] {
        auto services = quorv::platform::system_services();
        auto key = std::make_shared<quorv::platform::FakeAuthenticator>();
        const char* pin = std::getenv("QUORV_TEST_KEY_PIN");
        key->set_pin(pin && *pin ? pin : "4321");
        services.security_keys = key;
        services.keystore = std::make_shared<quorv::platform::MemoryKeyStore>();
        return services;
    };
    return quorv::app::run(options);
}
