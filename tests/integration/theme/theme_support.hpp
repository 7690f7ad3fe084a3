// Shared pieces of the theme tests: complete theme documents to take apart, and the test registry.
#pragma once

#include <boost/json/object.hpp>

#include <filesystem>
#include <string>
#include <utility>

#include "support/registry_site.hpp"

namespace quorv::theme::testing {

// A valid document: every colour of both lists, "dark".
boost::json::object full_theme(const std::string& id);
// Its text, pretty enough that padding and digests are easy to reason about.
std::string theme_text(const boost::json::object& theme);
using test::sha256_hex;

// tests/peers/theme_registry.py over `work`: its site folder, CA and requests log.
class RegistryPeer {
  public:
    explicit RegistryPeer(std::filesystem::path work) : site_(QUORV_THEME_REGISTRY_PEER, std::move(work)) {}

    bool started() const { return site_.started(); }
    // https://127.0.0.1:PORT
    const std::string& base() const { return site_.base(); }
    std::filesystem::path site() const { return site_.site(); }
    std::filesystem::path ca() const { return site_.ca(); }
    // The lines of the requests log ("<path> user-agent=<value or ->").
    std::string requests() const { return site_.requests(); }

  private:
    test::RegistrySite site_;
};

}  // namespace quorv::theme::testing
