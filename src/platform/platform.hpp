// The operating-system services behind small interfaces of our own, one header each:
//   keystore.hpp       the OS key store (Secret Service through libsecret on Linux)
//   security_key.hpp   FIDO2 security keys (libfido2) and an in-process fake authenticator
//   hello.hpp          Windows Hello: unavailable here; a fake signer for the seal logic's tests
// Every interface reports failures as values; nothing here throws across the module edge.
#pragma once

#include <memory>

#include "platform/hello.hpp"
#include "platform/keystore.hpp"
#include "platform/security_key.hpp"

namespace quorv::platform {

// The services of this machine, shared by the parts of the program that need them.
struct Services {
    std::shared_ptr<KeyStore> keystore;
    std::shared_ptr<SecurityKeyDevice> security_keys;
    std::shared_ptr<HelloSigner> hello;
};

// The real services of this system: the Secret Service, libfido2 devices, no Windows Hello.
Services system_services();

}  // namespace quorv::platform
