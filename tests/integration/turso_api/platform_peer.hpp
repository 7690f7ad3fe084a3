// The imitated Platform API (tests/peers/turso_platform.py) for the tests: its addresses, its
// state file and its request log.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/registry_site.hpp"
#include "vault/turso_api/endpoints.hpp"

namespace quorv::vault::turso_api::testing {

// The one Platform API token the peer is set to accept by the tests.
inline const std::string kApiToken = "platform-token-7f3a";

class PlatformPeer {
  public:
    explicit PlatformPeer(std::filesystem::path work) : site_(QUORV_TURSO_PLATFORM_PEER, std::move(work)) {}

    bool started() const { return site_.started(); }
    // https://127.0.0.1:PORT
    const std::string& base() const { return site_.base(); }
    // The service's addresses and the throwaway CA.
    Endpoints endpoints() const;

    // The peer's state (its defaults filled in once a request has been served).
    boost::json::object state() const;
    // Merges `members` into the state.
    void set(const boost::json::object& members);
    // Appends a scripted reply.
    void script(boost::json::object entry);
    // The requests served so far, in order: method, path, authorization, content_type, body.
    std::vector<boost::json::object> requests() const;
    // "METHOD /path" of each request.
    std::vector<std::string> request_lines() const;

  private:
    test::RegistrySite site_;
};

}  // namespace quorv::vault::turso_api::testing
