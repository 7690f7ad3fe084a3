// Login plans of the tests: a method order, or OpenSSH's default order.
#pragma once

#include <utility>
#include <vector>

#include "ssh/sshconf/auth_options.hpp"

namespace quorv::ssh::client::test {

inline sshconf::AuthOptions plan_of(std::vector<sshconf::AuthMethod> methods) {
    sshconf::AuthOptions plan;
    plan.preferred_methods = std::move(methods);
    return plan;
}

inline sshconf::AuthOptions default_plan() {
    using M = sshconf::AuthMethod;
    return plan_of({M::gssapi_keyex, M::gssapi_with_mic, M::hostbased, M::publickey, M::keyboard_interactive,
                    M::password});
}

}  // namespace quorv::ssh::client::test
