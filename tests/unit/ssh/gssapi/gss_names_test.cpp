// The host principal's name (GSSAPIServerIdentity, GSSAPITrustDns with answered lookups) and the
// check of the mechanism a server answers with.
#include <gtest/gtest.h>

#include <map>

#include "ssh/gssapi/gss_names.hpp"
#include "support/log_capture.hpp"

namespace quorv::ssh::gssapi {
namespace {

using Address = std::vector<std::uint8_t>;

// Lookups answered from tables; every question is counted.
class TableLookups final : public NameLookups {
  public:
    // Names are matched exactly, case included. A test that asks for "BUILD" finds the entry
    // "build" only if the code under test lower-cases the name before its lookup.
    std::map<std::string, std::vector<Address>> forward;
    std::map<Address, std::string> reverse;
    // Mutable because the lookups are const; it lets a test prove that no lookup took place.
    mutable int questions = 0;

    std::vector<Address> addresses(const std::string& name) const override {
        ++questions;
        auto it = forward.find(name);
        // An unknown name gives an empty list, the same answer as a name without addresses.
        return it == forward.end() ? std::vector<Address>{} : it->second;
    }
    std::optional<std::string> name_of(const Address& address) const override {
        ++questions;
        auto it = reverse.find(address);
        if (it == reverse.end()) return std::nullopt;
        // The name is returned with the case it has in the table, so lower-casing it is left to
        // the code under test.
        return it->second;
    }
};

const Address kAddress{192, 0, 2, 10};
const Address kOther{192, 0, 2, 99};
const Address kAddress6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};

// The tables hold a canonical name that could be picked up by mistake. The result keeps the
// capitals of the configured identity, and zero questions shows that the identity is used before
// any lookup.
TEST(GssTargetHost, ServerIdentityIsUsedAsWrittenWhateverTrustDnsSays) {
    TableLookups lookups;
    lookups.forward["build.example"] = {kAddress};
    lookups.reverse[kAddress] = "canonical.example";
    for (bool trust : {false, true}) {
        GssTargetOptions o{std::string("Kerberos.Example.ORG"), trust, false};
        EXPECT_EQ(gss_target_host(o, "Build.Example", lookups), "Kerberos.Example.ORG");
    }
    EXPECT_EQ(lookups.questions, 0);
}

TEST(GssTargetHost, WithoutTrustDnsTheHostIsLowerCasedAndNothingIsLookedUp) {
    TableLookups lookups;
    lookups.forward["build.example"] = {kAddress};
    lookups.reverse[kAddress] = "canonical.example";
    EXPECT_EQ(gss_target_host({std::nullopt, false, false}, "Build.EXAMPLE", lookups), "build.example");
    // Trust DNS on, but the caller's options forbid lookups (a proxied connection).
    EXPECT_EQ(gss_target_host({std::nullopt, true, true}, "Build.EXAMPLE", lookups), "build.example");
    EXPECT_EQ(lookups.questions, 0);
}

struct TrustDnsCase {
    const char* what;
    std::map<std::string, std::vector<Address>> forward;
    std::map<Address, std::string> reverse;
    std::string expected;
    std::string warning;  // "" when none
};

TEST(GssTargetHost, TrustDnsFollowsTheReverseNameOnlyWhenItMapsBack) {
    const std::vector<TrustDnsCase> cases = {
        {"name maps back",
         {{"build", {kAddress}}, {"build.corp.example", {kOther, kAddress}}},
         {{kAddress, "Build.Corp.Example"}},
         "build.corp.example",
         ""},
        {"no address at all", {}, {}, "build", ""},
        {"no reverse name", {{"build", {kAddress}}}, {}, "192.0.2.10", ""},
        {"reverse name does not map back",
         {{"build", {kAddress}}, {"elsewhere.example", {kOther}}},
         {{kAddress, "Elsewhere.Example"}},
         "192.0.2.10",
         "GSSAPITrustDns: address 192.0.2.10 maps to elsewhere.example, but this does not map back to the "
         "address"},
        {"reverse name does not resolve",
         {{"build", {kAddress}}},
         {{kAddress, "gone.example"}},
         "192.0.2.10",
         "GSSAPITrustDns: address 192.0.2.10 maps to gone.example, but this does not map back to the "
         "address"},
        {"PTR record holds an address",
         {{"build", {kAddress}}},
         {{kAddress, "10.1.2.3"}},
         "192.0.2.10",
         "GSSAPITrustDns: nasty PTR record \"10.1.2.3\" is set up for 192.0.2.10, ignoring"},
        {"IPv6 address maps back",
         {{"build", {kAddress6}}, {"v6.example", {kAddress6}}},
         {{kAddress6, "v6.example"}},
         "v6.example",
         ""},
        {"IPv6 without reverse name", {{"build", {kAddress6}}}, {}, "2001:db8::10", ""},
    };
    auto& log = test::LogCapture::get();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TableLookups lookups;
        lookups.forward = c.forward;
        lookups.reverse = c.reverse;
        log.clear();
        EXPECT_EQ(gss_target_host({std::nullopt, true, false}, "BUILD", lookups), c.expected);
        // The warnings share this prefix, so the count also catches an extra one, or one where
        // none is expected. A missing address or reverse name is silent; only a reverse name that
        // cannot be used is reported.
        EXPECT_EQ(log.count("GSSAPITrustDns"), c.warning.empty() ? 0u : 1u);
        if (!c.warning.empty()) {
            EXPECT_EQ(log.count(c.warning), 1u);
        }
    }
}

// The system's own lookups (the hosts file): 127.0.0.1 is named localhost, which maps back.
TEST(GssTargetHost, TheSystemLookupsFollowTheHostsFile) {
    EXPECT_EQ(gss_target_host({std::nullopt, true, false}, "LOCALHOST"), "localhost");
    // With DNS trusted, an address given as the host is also turned into a name; without it, the
    // address stays as typed. These checks depend on the hosts file of the machine that runs them.
    EXPECT_EQ(gss_target_host({std::nullopt, true, false}, "127.0.0.1"), "localhost");
    EXPECT_EQ(gss_target_host({std::nullopt, false, false}, "127.0.0.1"), "127.0.0.1");
}

TEST(GssMechOid, OnlyTheKerberosOidPasses) {
    // The whole DER field is compared, including the tag 06 and the length 09 in front of the nine
    // content bytes.
    const std::vector<std::uint8_t> krb5{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02};
    EXPECT_EQ(krb5_mech_oid_der(), krb5);
    EXPECT_TRUE(check_gss_mech_oid(krb5));

    struct Case {
        std::vector<std::uint8_t> field;
        const char* message;
    };
    const char* other = "server returned a different OID than offered";
    const char* bad = "badly encoded mechanism OID received";
    // The length byte claims ten bytes but the nine of the accepted OID follow. This must count as
    // bad encoding, not as a different OID.
    std::vector<std::uint8_t> length_too_big{0x06, 0x0A};
    length_too_big.insert(length_too_big.end(), krb5.begin() + 2, krb5.end());
    // The message depends on the form: a field whose tag and length are right but whose content
    // differs gives `other`, while a wrong tag, a wrong length or missing content gives `bad`.
    const std::vector<Case> cases = {
        {{0x06, 0x05, 0x2B, 0x06, 0x01, 0x05, 0x05}, other},  // another mechanism
        {{0x06, 0x01, 0x2A}, other},                          // shortest well-formed one
        {{0x06, 0x0A, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02, 0x01}, other},  // longer
        {length_too_big, bad},                                                      // 06 0A then only 9 bytes
        {{0x04, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02}, bad},  // not an OID
        {{0x06, 0x00}, bad},                                                        // too short
        {{}, bad},
    };
    for (const auto& c : cases) {
        auto r = check_gss_mech_oid(c.field);
        // ASSERT leaves the test if the field is accepted, so message() is read only from a failed
        // result.
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.message(), c.message);
    }
}

}  // namespace
}  // namespace quorv::ssh::gssapi
