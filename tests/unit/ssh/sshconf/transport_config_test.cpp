/*
 * Runs apply_transport_config over small ResolvedConfig objects and compares the ConnectionOptions
 * that come back: the engine's lists and limits, one applied entry with its status and note, and
 * the names that wait for approval. The option tests share one fixture, whose engine takes every
 * name, so expected lists can be written out in full. A second fixture uses the installed libssh
 * and computes its expectations with libssh_takes, so they follow the library that is linked in.
 * The list modifiers and the reasons for holding a name back are also tested directly, without a
 * configuration.
 */
#include "ssh/sshconf/transport_config.hpp"

#include <gtest/gtest.h>

#include "ssh/sshconf/algorithm_lists.hpp"
#include "ssh/sshconf/algorithm_tables.hpp"

namespace quorv::ssh::sshconf {
namespace {

using Names = std::vector<std::string>;

const Names configured_default_kex = {
    "mlkem768x25519-sha256",         "curve25519-sha256",
    "curve25519-sha256@libssh.org",  "diffie-hellman-group-exchange-sha256",
    "diffie-hellman-group18-sha512", "diffie-hellman-group17-sha512",
    "diffie-hellman-group16-sha512", "diffie-hellman-group15-sha512",
    "diffie-hellman-group14-sha256",
};
const Names configured_default_ciphers = {"chacha20-poly1305@openssh.com", "aes256-gcm@openssh.com",
                                          "aes256-ctr", "aes192-ctr", "aes128-ctr"};

// Builds a configuration holding a single option, so a test can expect exactly one applied entry.
// A comma-separated algorithm list is one argument, while RekeyLimit and IPQoS take two. The
// origin matters as well: the default file path is not covered by the trust flag of apply, whereas
// "command line" is.
ResolvedConfig config_with(Keyword keyword, std::vector<std::string> args,
                           std::string origin = "/etc/ssh/ssh_config") {
    ResolvedConfig config;
    config.set(keyword, std::move(args), std::move(origin));
    return config;
}

// Takes the first list by value, so the shared constants can be passed in and stay unchanged.
Names plus(Names a, const Names& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The options tables as written, on an engine that takes every name.
struct TablesAsWritten : ::testing::Test {
    // The same object goes to default_library_config and to apply_transport_config, so the
    // defaults and the option under test are judged against one set of names.
    LibraryAlgorithms library = LibraryAlgorithms::every_name();
    // Each accepted entry is the keyword, a space and the algorithm name, as in "KexAlgorithms
    // diffie-hellman-group14-sha1". With the default arguments nothing is approved and no origin
    // is trusted.
    ConnectionOptions apply(const ResolvedConfig& config, Names accepted = {}, bool trust = false) {
        return apply_transport_config(config, default_library_config(library), std::move(accepted), trust,
                                      library);
    }
};

TEST_F(TablesAsWritten, NoConfigurationGivesTheDefaultsAndNoEntries) {
    const ConnectionOptions options = apply(ResolvedConfig{});
    EXPECT_EQ(options.client, default_library_config(library));
    EXPECT_TRUE(options.weakenings.empty());
    // Entries are made for options that were set, so an empty configuration must give none, even
    // though every field of the result has a value.
    EXPECT_TRUE(options.applied.empty());
    EXPECT_EQ(options.connection_attempts, 1u);
    EXPECT_TRUE(options.tcp_keep_alive);
    // These are the defaults that apply without the option. PublicKeyAndCaSignatureLists removes
    // the names matching rsa-sha2-* from them and is left with six.
    EXPECT_EQ(options.ca_signature_algorithms.size(), 8u);
    EXPECT_EQ(default_names(AlgorithmKind::kex, options.client, library), configured_default_kex);
    // Server-side extension names are never part of a client's offer.
    EXPECT_EQ(options.client.kex,
              plus(configured_default_kex, {"ext-info-c", "kex-strict-c-v00@openssh.com"}));
}

TEST_F(TablesAsWritten, AlgorithmListCases) {
    struct Case {
        Keyword keyword;
        std::string value;
        Names accepted;
        Names list;  // the engine list after the option
        UseStatus status;
        // Empty when every requested name was usable. Otherwise it names what was held back, with
        // names waiting for approval ahead of unavailable ones and "; " between the two groups.
        std::string note;
        // Holds the names that need approval, whether or not they got it; the last member tells
        // which. An unavailable name such as FOO adds no element.
        std::vector<Weakening> weakenings;
    };
    const std::string sha1 =
        "SHA-1 is broken for collisions; servers that only offer it are years out of date";
    // An approved "+" name lands after the default methods but before the two markers. When no
    // requested name survives, the defaults stay and the status is not_used. In "-aes1*,nothing"
    // the pattern drops aes192-ctr and aes128-ctr, and the unmatched word is not reported, as
    // removal patterns need not match. In "aes128-ctr,,aes128-ctr," the repeated name is kept once
    // and the two empty pieces are reported as a single empty name.
    const Case cases[] = {
        {Keyword::KexAlgorithms,
         "+diffie-hellman-group14-sha1",
         {},
         plus(configured_default_kex, {"ext-info-c", "kex-strict-c-v00@openssh.com"}),
         UseStatus::partly,
         "waiting for your approval: diffie-hellman-group14-sha1",
         {{"KexAlgorithms", "diffie-hellman-group14-sha1", sha1, false}}},
        {Keyword::KexAlgorithms,
         "+diffie-hellman-group14-sha1",
         {"KexAlgorithms diffie-hellman-group14-sha1"},
         plus(configured_default_kex,
              {"diffie-hellman-group14-sha1", "ext-info-c", "kex-strict-c-v00@openssh.com"}),
         UseStatus::used,
         "",
         {{"KexAlgorithms", "diffie-hellman-group14-sha1", sha1, true}}},
        {Keyword::KexAlgorithms,
         "no-such-kex",
         {},
         plus(configured_default_kex, {"ext-info-c", "kex-strict-c-v00@openssh.com"}),
         UseStatus::not_used,
         "not available: no-such-kex",
         {}},
        {Keyword::Ciphers,
         "-*",
         {},
         configured_default_ciphers,
         UseStatus::not_used,
         "none of -* is available",
         {}},
        {Keyword::Ciphers,
         "^aes128-gcm@openssh.com",
         {},
         plus({"aes128-gcm@openssh.com"}, configured_default_ciphers),
         UseStatus::used,
         "",
         {}},
        {Keyword::Ciphers,
         "-aes1*,nothing",
         {},
         {"chacha20-poly1305@openssh.com", "aes256-gcm@openssh.com", "aes256-ctr"},
         UseStatus::used,
         "",
         {}},
        {Keyword::Ciphers, "-x", {}, configured_default_ciphers, UseStatus::used, "", {}},
        {Keyword::Ciphers,
         "aes128-ctr,,aes128-ctr,",
         {},
         {"aes128-ctr"},
         UseStatus::partly,
         "not available: ",
         {}},
        {Keyword::HostKeyAlgorithms, "ssh-rsa", {}, {"ssh-rsa"}, UseStatus::used, "", {}},
        {Keyword::MACs,
         "umac-128@openssh.com,hmac-sha1",
         {},
         {"umac-128@openssh.com"},
         UseStatus::partly,
         "waiting for your approval: hmac-sha1",
         {{"MACs", "hmac-sha1", sha1, false}}},
        {Keyword::MACs,
         "hmac-sha1-96,FOO",
         {},
         {"hmac-sha2-512-etm@openssh.com", "hmac-sha2-256-etm@openssh.com", "hmac-sha2-512", "hmac-sha2-256"},
         UseStatus::not_used,
         "waiting for your approval: hmac-sha1-96; not available: FOO",
         {{"MACs", "hmac-sha1-96", sha1, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const ConnectionOptions options = apply(config_with(c.keyword, {c.value}), c.accepted);
        // HostKeyAlgorithms is the fallback branch, so a case for a further keyword needs its own
        // branch here or it would be compared with the host key list.
        const Names& list = c.keyword == Keyword::KexAlgorithms ? options.client.kex
                            : c.keyword == Keyword::Ciphers     ? options.client.ciphers
                            : c.keyword == Keyword::MACs        ? options.client.macs
                                                                : options.client.host_keys;
        EXPECT_EQ(list, c.list);
        // Stops the test before the next line indexes the vector. ASSERT returns from the test
        // body, so the cases after a failing one do not run.
        ASSERT_EQ(options.applied.size(), 1u);
        // The parentheses are needed because the preprocessor would otherwise split the macro
        // arguments at the commas inside the braces.
        EXPECT_EQ(options.applied[0], (AppliedOption{c.keyword, c.status, c.note}));
        EXPECT_EQ(options.weakenings, c.weakenings);
    }
}

// A list that leaves nothing this build can use carries the sentence the connection is refused
// with; one that keeps a name, or names nothing unknown, carries none. Host certificates, which the
// library cannot ask for, are named as such.
TEST_F(TablesAsWritten, AListWithNothingAvailableRefusesTheConnection) {
    struct Case {
        Keyword keyword;
        std::string value;
        // The expected sentence quotes the keyword, the value as written and, in brackets, the
        // same text as the note. A client list cannot show this state, because it holds the
        // defaults when nothing requested was usable.
        std::optional<std::string> refusal;
        std::string note;
    };
    const std::string certificates =
        "the SSH library of this build cannot ask a server for its host certificate";
    // One usable name is enough to prevent a refusal: with ssh-ed25519 next to the certificate
    // name the note is unchanged but the refusal is empty. "-*" leaves nothing either, yet it
    // names nothing unknown, so the defaults are used and the connection goes ahead.
    const Case cases[] = {
        {Keyword::KexAlgorithms, "no-such-kex",
         "KexAlgorithms no-such-kex leaves none of the key exchange methods this build's SSH library can use "
         "(not available: no-such-kex), so the connection was not opened",
         "not available: no-such-kex"},
        {Keyword::MACs, "hmac-sha1-96,FOO",
         "MACs hmac-sha1-96,FOO leaves none of the MACs this build's SSH library can use (waiting for your "
         "approval: hmac-sha1-96; not available: FOO), so the connection was not opened",
         "waiting for your approval: hmac-sha1-96; not available: FOO"},
        {Keyword::HostKeyAlgorithms, "ssh-ed25519-cert-v01@openssh.com",
         "HostKeyAlgorithms ssh-ed25519-cert-v01@openssh.com leaves none of the host key algorithms this "
         "build's SSH library can use (not available: ssh-ed25519-cert-v01@openssh.com; " +
             certificates + "), so the connection was not opened",
         "not available: ssh-ed25519-cert-v01@openssh.com; " + certificates},
        {Keyword::HostKeyAlgorithms, "ssh-ed25519-cert-v01@openssh.com,ssh-ed25519", std::nullopt,
         "not available: ssh-ed25519-cert-v01@openssh.com; " + certificates},
        {Keyword::KexAlgorithms, "no-such-kex,curve25519-sha256", std::nullopt, "not available: no-such-kex"},
        {Keyword::Ciphers, "-*", std::nullopt, "none of -* is available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const ConnectionOptions options = apply(config_with(c.keyword, {c.value}));
        // Compares two optionals, so a case with nullopt also proves that no sentence was set.
        EXPECT_EQ(options.unmet_algorithms, c.refusal);
        ASSERT_EQ(options.applied.size(), 1u);
        EXPECT_EQ(options.applied[0].note, c.note);
    }
}

TEST_F(TablesAsWritten, OwnLinesAreTrustedOnlyWhenTheCallerSaysSo) {
    // The origin text "command line" marks the line as the user's own. aes128-cbc is a name that
    // needs approval, so whether it reaches the cipher list shows if the line was trusted.
    const ResolvedConfig own = config_with(Keyword::Ciphers, {"aes128-cbc"}, "command line");
    EXPECT_EQ(apply(own, {}, true).client.ciphers, Names{"aes128-cbc"});
    EXPECT_EQ(apply(own, {}, false).client.ciphers, configured_default_ciphers);
    // The same option from the system-wide file still waits for approval when the flag is true:
    // trust needs both the flag and an origin of the user's own.
    const ResolvedConfig file = config_with(Keyword::Ciphers, {"aes128-cbc"});
    EXPECT_EQ(apply(file, {}, true).client.ciphers, configured_default_ciphers);
}

TEST_F(TablesAsWritten, PublicKeyAndCaSignatureLists) {
    ConnectionOptions options = apply(config_with(Keyword::PubkeyAcceptedAlgorithms, {"ssh-rsa"}));
    // With nothing usable left the list is unset rather than empty, unlike the engine lists, which
    // show their defaults. Note that ssh-rsa needs approval under this keyword but not under
    // HostKeyAlgorithms.
    EXPECT_EQ(options.public_key_algorithms, std::nullopt);
    EXPECT_EQ(options.applied.at(0).status, UseStatus::not_used);
    EXPECT_EQ(options.applied.at(0).note, "waiting for your approval: ssh-rsa");

    // An approval is tied to its keyword, so the entry starts with PubkeyAcceptedAlgorithms.
    options = apply(config_with(Keyword::PubkeyAcceptedAlgorithms, {"ssh-rsa"}),
                    {"PubkeyAcceptedAlgorithms ssh-rsa"});
    EXPECT_EQ(options.public_key_algorithms, Names{"ssh-rsa"});

    options = apply(config_with(Keyword::PubkeyAcceptedAlgorithms, {"+ssh-rsa,foo"}));
    // Both added names are held back, one for approval and one as unknown, so the 16 names are the
    // defaults alone. The list is set here because "+" starts from those defaults.
    EXPECT_EQ(options.public_key_algorithms->size(), 16u);
    EXPECT_EQ(options.applied.at(0).note, "waiting for your approval: ssh-rsa; not available: foo");

    // Removing a pattern keeps the order of the remaining names and holds nothing back, so no
    // approval is recorded.
    options = apply(config_with(Keyword::CASignatureAlgorithms, {"-rsa-sha2-*"}));
    EXPECT_EQ(options.ca_signature_algorithms,
              (Names{"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521",
                     "sk-ssh-ed25519@openssh.com", "sk-ecdsa-sha2-nistp256@openssh.com"}));
    EXPECT_TRUE(options.weakenings.empty());
}

TEST_F(TablesAsWritten, ScalarOptions) {
    // 4G exceeds the engine's limit of 1G, so both directions get 1073741824 bytes and the status
    // is partly instead of used. The time of 1h is kept in full as 3600 seconds.
    ConnectionOptions o = apply(config_with(Keyword::RekeyLimit, {"4G", "1h"}));
    EXPECT_EQ(o.client.rekey_bytes_written, 1073741824u);
    EXPECT_EQ(o.client.rekey_bytes_read, 1073741824u);
    EXPECT_EQ(o.client.rekey_seconds, 3600u);
    EXPECT_EQ(o.applied.at(0), (AppliedOption{Keyword::RekeyLimit, UseStatus::partly,
                                              "4G is held to 1G, the most Quorv's engine allows"}));

    o = apply(config_with(Keyword::RekeyLimit, {"512M", "10m"}));
    // 512 shifted left by 20 is 536870912 bytes, which is below the limit, so the value passes
    // through unchanged.
    EXPECT_EQ(o.client.rekey_bytes_written, 512u << 20);
    EXPECT_EQ(o.client.rekey_seconds, 600u);
    EXPECT_EQ(o.applied.at(0).status, UseStatus::used);

    // "default" for the size and "0" for the time both leave the engine's own limits in place.
    // Comparing the whole client object proves that no other field changed either.
    o = apply(config_with(Keyword::RekeyLimit, {"default", "0"}));
    EXPECT_EQ(o.client, default_library_config(library));
    EXPECT_EQ(o.applied.at(0).status, UseStatus::used);

    // Zero switches the interval off, which is stored as no value, but the option still counts as
    // applied. The unreadable "soon" further down differs in that it leaves no entry at all.
    o = apply(config_with(Keyword::ServerAliveInterval, {"0"}));
    EXPECT_EQ(o.client.keepalive_interval_seconds, std::nullopt);
    EXPECT_EQ(o.applied.size(), 1u);
    // A bare number after a unit counts as seconds: 60 + 30 = 90.
    o = apply(config_with(Keyword::ServerAliveInterval, {"1m30"}));
    EXPECT_EQ(o.client.keepalive_interval_seconds, 90u);
    o = apply(config_with(Keyword::ServerAliveInterval, {"soon"}));
    EXPECT_TRUE(o.applied.empty());
    // Zero is a real count here and must be kept as 0, not turned into an unset value as for the
    // interval.
    o = apply(config_with(Keyword::ServerAliveCountMax, {"0"}));
    EXPECT_EQ(o.client.keepalive_max, 0u);

    // Zero attempts is raised to one, while a value that is not a number is ignored without an
    // entry.
    o = apply(config_with(Keyword::ConnectionAttempts, {"0"}));
    EXPECT_EQ(o.connection_attempts, 1u);
    o = apply(config_with(Keyword::ConnectionAttempts, {"x"}));
    EXPECT_TRUE(o.applied.empty());
    // Fractions are cut off, not rounded, so 2.9 becomes 2 seconds.
    o = apply(config_with(Keyword::ConnectTimeout, {"2.9"}));
    EXPECT_EQ(o.connect_timeout, std::chrono::seconds(2));

    o = apply(config_with(Keyword::Compression, {"yes"}));
    EXPECT_EQ(o.client.compression, (Names{"zlib@openssh.com", "zlib", "none"}));
    // The word is compared with its case, so "Yes" does not enable compression.
    o = apply(config_with(Keyword::Compression, {"Yes"}));
    EXPECT_EQ(o.client.compression, Names{"none"});

    // A single word serves both kinds of traffic. af21 is code point 18, which sits in the upper
    // six bits of the byte: 18 * 4 = 72.
    o = apply(config_with(Keyword::IPQoS, {"af21"}));
    EXPECT_EQ(o.ip_qos_interactive, 72u);
    EXPECT_EQ(o.ip_qos_bulk, 72u);
    // With two words the first is for interactive and the second for bulk traffic. lowdelay has no
    // byte value, so that side stays unset, while cs1 is 8 * 4 = 32.
    o = apply(config_with(Keyword::IPQoS, {"lowdelay", "cs1"}));
    EXPECT_EQ(o.ip_qos_interactive, std::nullopt);
    EXPECT_EQ(o.ip_qos_bulk, 32u);

    o = apply(config_with(Keyword::AddressFamily, {"inet6"}));
    EXPECT_EQ(o.address_family, AddressFamily::inet6);
    o = apply(config_with(Keyword::TCPKeepAlive, {"no"}));
    EXPECT_FALSE(o.tcp_keep_alive);
    o = apply(config_with(Keyword::BindInterface, {"eth0"}));
    EXPECT_EQ(o.bind_interface, "eth0");

    // The engine cannot send another identification string: the entry says so instead of "used".
    o = apply(config_with(Keyword::VersionAddendum, {"extra"}));
    // The addendum is joined to the default string with one space in the configuration, even
    // though the entry below reports it as not used.
    EXPECT_EQ(o.client.identification, default_library_config(library).identification + " extra");
    EXPECT_EQ(o.applied.at(0).status, UseStatus::not_used);
}

TEST(AlgorithmModifiersTest, PrefixesAndCandidates) {
    const Names defaults = {"a", "b", "c"};
    // "d" is known without being a default, and "x" in the cases below is neither, which separates
    // the candidates for adding from the starting list.
    const Names known = {"a", "b", "c", "d"};
    // Names after "^" come first in the order written, and a default that was moved up is not
    // repeated: "a" follows "d" and then "b" and "c" remain.
    EXPECT_EQ(apply_algorithm_modifiers("^d,a", defaults, known), (ModifiedList{{"d", "a", "b", "c"}, {}}));
    EXPECT_EQ(apply_algorithm_modifiers("-b", defaults, known), (ModifiedList{{"a", "c"}, {}}));
    // "?" matches each of the one-letter names. The result is really empty at this level; falling
    // back to the defaults, as the "-*" cipher case shows, happens in apply_transport_config.
    EXPECT_EQ(apply_algorithm_modifiers("-?", defaults, known), (ModifiedList{{}, {}}));
    EXPECT_EQ(apply_algorithm_modifiers("+d,x,x", defaults, known),
              (ModifiedList{{"a", "b", "c", "d"}, {"x"}}));
    // The two empty pieces after "d" are reported once. An empty value, as in the next check, is a
    // list of one empty name and does not mean the defaults.
    EXPECT_EQ(apply_algorithm_modifiers("d,,", defaults, known), (ModifiedList{{"d"}, {""}}));
    EXPECT_EQ(apply_algorithm_modifiers("", defaults, known), (ModifiedList{{}, {""}}));
}

TEST(WeaknessReasonTest, FirstRuleWins) {
    // This name would also fit the rule about 96-bit tags, and hmac-md5-96 below does too, so the
    // hash rules must be tried before the tag rule.
    EXPECT_EQ(weakness_reason("hmac-sha1-96"),
              "SHA-1 is broken for collisions; servers that only offer it are years out of date");
    EXPECT_EQ(weakness_reason("hmac-md5-96"), "MD5 is broken");
    EXPECT_EQ(weakness_reason("aes128-cbc"), "CBC mode is open to plaintext-recovery attacks in SSH");
    EXPECT_EQ(weakness_reason("ssh-dss-cert-v01@openssh.com"), "DSA keys are limited to 1024 bits");
    EXPECT_EQ(weakness_reason("umac-64-etm@openssh.com"), "a 64- or 96-bit tag is short");
    EXPECT_EQ(weakness_reason("hmac-ripemd160"), "RIPEMD-160 is retired");
    EXPECT_TRUE(weakness_reason("ssh-rsa").has_value());
    // Neither the rsa prefix nor the group14 name below is enough for a reason: the SHA-2 forms
    // pass, while ssh-rsa and diffie-hellman-group14-sha1 do not.
    EXPECT_EQ(weakness_reason("rsa-sha2-256"), std::nullopt);
    EXPECT_EQ(weakness_reason("diffie-hellman-group14-sha256"), std::nullopt);
}

// The installed libssh: every list is derived from what it takes, and nothing else reaches it.
struct InstalledEngine : ::testing::Test {
    const LibraryAlgorithms& library = LibraryAlgorithms::installed();
    // Keeps the order of the input, so the result can be compared directly with a list the code
    // under test has filtered.
    static Names taken(AlgorithmKind kind, const Names& names) {
        Names out;
        for (const auto& name : names) {
            if (libssh_takes(kind, name)) out.push_back(name);
        }
        return out;
    }
};

TEST_F(InstalledEngine, DefaultsAreTheTableDefaultsTheLibraryTakes) {
    const LibraryConfig defaults = default_library_config(library);
    EXPECT_EQ(default_names(AlgorithmKind::kex, defaults, library),
              taken(AlgorithmKind::kex, configured_default_kex));
    // The two markers are expected whatever the library takes, which is why they are appended
    // after the filter and not passed through it.
    EXPECT_EQ(defaults.kex, plus(taken(AlgorithmKind::kex, configured_default_kex),
                                 {"ext-info-c", "kex-strict-c-v00@openssh.com"}));
    EXPECT_EQ(defaults.ciphers, taken(AlgorithmKind::cipher, configured_default_ciphers));
    for (const std::string& name : defaults.kex) {
        EXPECT_NE(name, "ext-info-s");
        EXPECT_NE(name, "kex-strict-s-v00@openssh.com");
    }
    // Every name handed to libssh is one it takes, alone.
    for (const std::string_view list : {library.library_list(AlgorithmKind::kex, defaults.kex),
                                        library.library_list(AlgorithmKind::host_key, defaults.host_keys),
                                        library.library_list(AlgorithmKind::mac, defaults.macs)}) {
        EXPECT_FALSE(list.empty());
        // The kex list was built from names that include ext-info-c, so this shows that
        // library_list drops the marker before the text goes to libssh.
        EXPECT_EQ(list.find("ext-info"), std::string_view::npos);
    }
}

TEST_F(InstalledEngine, NamesTheLibraryLacksAreReportedNotOffered) {
    // Whatever this libssh lacks of these lands in the note, never in the list.
    const Names asked = {"mlkem768x25519-sha256", "sntrup761x25519-sha512", "diffie-hellman-group15-sha512",
                         "curve25519-sha256"};
    // All four names go in as one argument. The expectation below relies on the library taking at
    // least one of them; if it took none, the defaults would stay in the list instead.
    const ConnectionOptions options = apply_transport_config(
        config_with(
            Keyword::KexAlgorithms,
            {"mlkem768x25519-sha256,sntrup761x25519-sha512,diffie-hellman-group15-sha512,curve25519-sha256"}),
        default_library_config(library), {}, false, library);
    Names lacking;
    for (const auto& name : asked) {
        if (!libssh_takes(AlgorithmKind::kex, name)) lacking.push_back(name);
    }
    const Names expected =
        plus(taken(AlgorithmKind::kex, asked), {"ext-info-c", "kex-strict-c-v00@openssh.com"});
    EXPECT_EQ(options.client.kex, expected);
    for (const auto& name : options.client.kex) {
        // The markers are signals within the offer and not key exchange methods, so they are not
        // put to libssh_takes.
        if (name.starts_with("ext-info") || name.starts_with("kex-strict")) continue;
        EXPECT_TRUE(libssh_takes(AlgorithmKind::kex, name)) << name;
    }
    // A library that takes all four names leaves nothing to report, so the note is checked only
    // when something is lacking. Two missing names are joined as "not available: a, b", in the
    // order they were asked for.
    if (!lacking.empty()) {
        std::string note = "not available: ";
        for (std::size_t i = 0; i < lacking.size(); ++i) note += (i ? ", " : "") + lacking[i];
        EXPECT_EQ(options.applied.at(0).note, note);
    }
}

TEST_F(InstalledEngine, PublicKeyAndMacNamesFollowTheLibrary) {
    // Names the library lacks are not available (whatever their weakness); the others follow the rules.
    ConnectionOptions options = apply_transport_config(
        config_with(Keyword::PubkeyAcceptedAlgorithms,
                    {"+ssh-dss,webauthn-sk-ecdsa-sha2-nistp256@openssh.com"}),
        default_library_config(library), {"PubkeyAcceptedAlgorithms ssh-dss"}, false, library);
    // The begin and end iterators come from separate calls, which works because the function must
    // give access to the same storage each time.
    Names expected_keys = taken(AlgorithmKind::public_key, Names(default_public_key_algorithms().begin(),
                                                                 default_public_key_algorithms().end()));
    // ssh-dss is approved in the call above, so the library alone decides whether it appears.
    // Added names follow the defaults in the order written.
    if (libssh_takes(AlgorithmKind::public_key, "ssh-dss")) expected_keys.push_back("ssh-dss");
    if (libssh_takes(AlgorithmKind::public_key, "webauthn-sk-ecdsa-sha2-nistp256@openssh.com")) {
        expected_keys.push_back("webauthn-sk-ecdsa-sha2-nistp256@openssh.com");
    }
    EXPECT_EQ(options.public_key_algorithms, expected_keys);

    options = apply_transport_config(config_with(Keyword::MACs, {"umac-128@openssh.com,hmac-sha1"}),
                                     default_library_config(library), {}, false, library);
    const bool umac = libssh_takes(AlgorithmKind::mac, "umac-128@openssh.com");
    // Without the umac name nothing usable is left, since hmac-sha1 has no approval, and the
    // default MACs the library takes stand in. That also changes the status from partly to
    // not_used.
    EXPECT_EQ(options.client.macs, umac ? Names{"umac-128@openssh.com"}
                                        : taken(AlgorithmKind::mac, {"hmac-sha2-512-etm@openssh.com",
                                                                     "hmac-sha2-256-etm@openssh.com",
                                                                     "hmac-sha2-512", "hmac-sha2-256"}));
    EXPECT_EQ(options.applied.at(0).status, umac ? UseStatus::partly : UseStatus::not_used);
    // The waiting name comes first in the note although the umac name is written first in the
    // value.
    EXPECT_EQ(options.applied.at(0).note, umac ? "waiting for your approval: hmac-sha1"
                                               : "waiting for your approval: hmac-sha1; not available: "
                                                 "umac-128@openssh.com");
}

}  // namespace
}  // namespace quorv::ssh::sshconf
