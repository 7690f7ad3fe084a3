// tests/peers/plugin_registry.py over a work folder: its site folder, CA, ports and requests log.
#pragma once

#include <filesystem>

#include "support/registry_site.hpp"

namespace quorv::plugin::testing {

class RegistryPeer : public test::RegistrySite {
  public:
    explicit RegistryPeer(std::filesystem::path work);
};

// The folder of the test archives of tests/peers/plugin_archives.py, made when the program is built
// (read only: a test copies what it changes); empty when the build did not make them.
const std::filesystem::path& test_archives();

using test::sha256_hex;

}  // namespace quorv::plugin::testing
