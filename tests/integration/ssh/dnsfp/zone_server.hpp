// A DNS test peer: host keys made with ssh-keygen, their SSHFP records (ssh-keygen -r) in zones
// served by nsd on 127.0.0.1, one zone signed with keys of its own (ldns-keygen, ldns-signzone)
// whose DS record is the resolver's trust anchor, one zone left unsigned.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "ssh/dnsfp/dnsfp.hpp"

namespace quorv::ssh::dnsfp::test {

// The wire encoding of the key in a .pub file's line.
std::vector<std::uint8_t> key_blob(const testpeers::KeyPair& key);

// The SSHFP lines that `ssh-keygen -r NAME` prints for a public key, with NAME relative to the zone.
std::string sshfp_lines(const std::string& name, const testpeers::KeyPair& key);

// The records of `ssh-keygen -r` output, as the resolver would deliver them.
std::vector<SshfpRecord> parse_sshfp_lines(const std::string& lines);

// Why the DNS peer cannot run here ("" when it can): nsd or the ldns tools missing.
std::string dns_peer_skip_reason();

class ZoneServer {
  public:
    // Zone file bodies (records below the apex, relative names) of the signed and the unsigned zone.
    static std::unique_ptr<ZoneServer> start(const std::string& signed_records,
                                             const std::string& unsigned_records);
    ~ZoneServer();

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_->path(); }
    // The resolver configuration of a test: both zones as stubs at this server, the signed zone's
    // DS as trust anchor, no system resolver and no root anchor.
    ResolverConfig resolver_config() const;
    // The same with the DS of a key that did not sign the zone as anchor.
    ResolverConfig resolver_config_with_wrong_anchor() const;

    static constexpr const char* kSignedZone = "signed.quorv.example.";
    static constexpr const char* kUnsignedZone = "plain.quorv.example.";

  private:
    ZoneServer() = default;
    std::unique_ptr<testpeers::TempDir> dir_;
    std::uint16_t port_ = 0;
    std::string trust_anchor_;
    std::string wrong_trust_anchor_;
    testpeers::Child nsd_;
};

}  // namespace quorv::ssh::dnsfp::test
