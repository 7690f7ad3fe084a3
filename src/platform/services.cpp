/*
 * Gathers the keystore, security key and hello services into one value.
 */
#include "platform/platform.hpp"

namespace quorv::platform {

Services system_services() {
    return Services{secret_service_keystore(), fido2_security_keys(), system_hello()};
}

}  // namespace quorv::platform
