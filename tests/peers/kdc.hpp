// Test support: an MIT Kerberos KDC on 127.0.0.1 with its own realm, database, configuration and
// log in a temporary folder (never the system's), host and user principals with keytabs, and
// tickets fetched with kinit into a given credentials cache.
//
//   auto kdc = Kdc::start();
//   kdc->add_host("127.0.0.1");                 // host/127.0.0.1 into kdc->host_keytab()
//   auto keytab = kdc->add_user("quorvpeer");
//   kdc->kinit("quorvpeer", keytab, cache);     // a ticket-granting ticket in `cache`
//
// The KDC runs until the object is dropped; only its own pid is stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "peers/process.hpp"

namespace quorv::testpeers {

inline constexpr const char* kRealm = "QUORV.TEST";

// Why Kerberos peer tests cannot run here ("" when they can).
std::string kdc_skip_reason();

class Kdc {
  public:
    // `max_datagram_reply`: the longest reply the KDC sends over UDP (kdc_max_dgram_reply_size;
    // a longer one is answered KRB_ERR_RESPONSE_TOO_BIG); 0 leaves the KDC's default.
    static std::unique_ptr<Kdc> start(std::size_t max_datagram_reply = 0);
    ~Kdc();

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_->path(); }
    std::filesystem::path krb5_conf() const { return dir() / "krb5.conf"; }
    std::filesystem::path kdc_conf() const { return dir() / "kdc.conf"; }
    std::filesystem::path host_keytab() const { return dir() / "host.keytab"; }
    // KRB5_CONFIG and KRB5_KDC_PROFILE for programs that use this realm.
    std::map<std::string, std::string> env() const;

    // The principal host/<name> with its key in host_keytab().
    void add_host(const std::string& name);
    // The principal <name>@QUORV.TEST; gives a keytab holding its key.
    std::filesystem::path add_user(const std::string& name);
    // kinit -k -t keytab name into `cache` (a path: FILE: cache).
    void kinit(const std::string& name, const std::filesystem::path& keytab,
               const std::filesystem::path& cache);
    std::string log() const;

  private:
    Kdc() = default;
    void admin(const std::string& query);

    std::unique_ptr<TempDir> dir_;
    std::uint16_t port_ = 0;
    Child child_;
};

}  // namespace quorv::testpeers
