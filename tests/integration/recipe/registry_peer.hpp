// tests/peers/recipe_registry.py over a work folder (with --sample, two sample recipes listed in
// its site): its site folder, CA, ports and requests log.
#pragma once

#include <filesystem>

#include "support/registry_site.hpp"

namespace quorv::recipe::testing {

class RegistryPeer : public test::RegistrySite {
  public:
    explicit RegistryPeer(std::filesystem::path work, bool sample = false);
};

using test::sha256_hex;

}  // namespace quorv::recipe::testing
