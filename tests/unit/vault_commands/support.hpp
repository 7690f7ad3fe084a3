// Fixture of the vault command tests: a temporary data directory, an application state over a
// memory key store, a fake security key and a cheap key derivation, and the in-process shell
// that runs the real dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "support/test_app.hpp"

namespace quorv::ipc::testing {

class VaultCommands : public ::testing::Test, public quorv::test::TestApp {
  public:
    VaultCommands();
    ~VaultCommands() override;

    // A resolved call's value; fails the test when the call was rejected.
    boost::json::value ok(const std::string& command, const std::string& args = "{}");
    // A rejected call's sentence; fails the test when the call resolved.
    std::string rejected(const std::string& command, const std::string& args = "{}");

    // Creates the identity with `password` and answers its user id.
    std::string first_run(const std::string& password = "correct horse");
    // Creates a private user vault and answers its id.
    std::string make_vault(const std::string& name = "Work");
    std::string internal_id(const std::string& name);
    std::filesystem::path dir() const { return home.data_dir(); }
};

// JSON text of a string argument object: {"key": "value"}.
std::string args(std::initializer_list<std::pair<std::string, std::string>> members);

}  // namespace quorv::ipc::testing
