// Reading known_hosts text: line errors with their messages, markers, hashed and plain host
// fields, name matching, and the lookup's answers (found, changed, revoked, not found).
#include <gtest/gtest.h>

#include <algorithm>

#include "blobs.hpp"
#include "ssh/knownhosts/digest.hpp"
#include "ssh/knownhosts/hostfile.hpp"

namespace quorv::ssh::knownhosts {
namespace {

const std::string kEd = base64_encode(blobs::ed25519(1));
const std::string kEd2 = base64_encode(blobs::ed25519(2));
const std::string kRsa = base64_encode(blobs::rsa(256));
const std::string kEcdsa = base64_encode(blobs::ecdsa256(3));

// "nothing", "entry", or the line error's message.
std::string outcome(std::string_view line) {
    // The parser returns a variant: monostate for a line that holds nothing (blank or comment),
    // otherwise an entry or an error. Mapping all three to text lets one table cover them.
    auto parsed = parse_known_hosts_line(line);
    if (std::holds_alternative<std::monostate>(parsed)) return "nothing";
    if (std::holds_alternative<KnownHostEntry>(parsed)) return "entry";
    return line_error_message(std::get<LineError>(parsed));
}

TEST(KnownHostsLine, OutcomesOfEveryKindOfLine) {
    // The key starts with a space, so a case can append it directly to a host field. That is also
    // why "web1,web2," ends in a comma and still has a well-formed key after it.
    const std::string key = " ssh-ed25519 " + kEd;
    // The table also fixes which check speaks first. A marker needs a space after it, so
    // "@revoked" alone is an invalid marker while "@revoked " is a truncated line. The short RSA
    // key has 100 bytes of 0x45, whose top bit is clear, so it counts 799 bits. In a hashed host
    // the version and the salt length are checked here, but an undecodable hash still yields an
    // entry; HashedNamesAreCaseSensitive shows that such an entry does not match.
    const std::pair<std::string, std::string> cases[] = {
        {"", "nothing"},
        {"   \t# comment", "nothing"},
        {"@revoked", "invalid marker"},  // no blank at all
        {"@revoked ", "truncated line"},
        {"@revoked @revoked web1" + key, "invalid marker"},
        {"@cert-authority\tweb1" + key, "invalid marker"},  // the word ends at the first space
        {"@cert-authority web1" + key, "entry"},
        {"@CERT-AUTHORITY web1" + key, "invalid marker"},
        {"web1", "truncated line"},
        {"web1 ", "truncated line"},
        {"web1 # comment", "truncated line"},
        {"web1 ssh-ed25519", "truncated line"},
        {"web1 2048", "SSH-1 RSA key, no longer supported"},
        {"web1 1024 35 1234567", "SSH-1 RSA key, no longer supported"},
        {"web1 foo-key AAAA", "unknown key type \"foo-key\""},
        {"web1 ssh-ed25519 AAA", "invalid key: bad base64"},
        {"web1 ssh-rsa " + kEd, "invalid key: key type does not match the blob"},
        {"web1 ssh-rsa " + base64_encode(blobs::rsa(100, 0x45)), "RSA key shorter than 1024 bits"},
        {"web1 ssh-ed25519 " + base64_encode(blobs::ed25519(1, "ssh-foo")),
         "invalid key: unknown key type ssh-foo"},
        {"|1|abc web1" + key, "bad host hash"},
        {"|2|" + base64_encode(Bytes(20, 1)) + "|" + base64_encode(Bytes(20, 2)) + key, "bad host hash"},
        {"|1|" + base64_encode(Bytes(19, 1)) + "|" + base64_encode(Bytes(20, 2)) + key, "bad host hash"},
        {"|1|" + base64_encode(Bytes(20, 1)) + "|not-base64" + key, "entry"},
        {"web1,web2," + key, "entry"},
        {"web1" + key + " the comment ", "entry"},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(outcome(line), expected) << line;
}

TEST(KnownHostsLine, FieldsOfAnEntry) {
    // Leading blanks are skipped and the patterns keep their case. An empty pattern between two
    // commas is kept, but the one after the last comma is not.
    auto parsed =
        parse_known_hosts_line("  @cert-authority Web1,*.Test,,db, ssh-rsa " + kRsa + "  my  comment ");
    ASSERT_TRUE(std::holds_alternative<KnownHostEntry>(parsed));
    const auto& e = std::get<KnownHostEntry>(parsed);
    EXPECT_EQ(e.marker, HostMarker::CertAuthority);
    EXPECT_EQ(std::get<HostPatterns>(e.host_field).patterns,
              (std::vector<std::string>{"Web1", "*.Test", "", "db"}));
    EXPECT_EQ(e.key_type, "ssh-rsa");
    // Blanks before the comment are dropped, while those inside and after it stay.
    EXPECT_EQ(e.comment, "my  comment ");
    // 256 bytes with the top bit set make 256 * 8 = 2048 bits.
    EXPECT_EQ(e.parsed_key.bits, 2048u);
}

TEST(KnownHostsText, LinesAreNumberedAndErrorsKeepTheRawLine) {
    const std::string text =
        "\xEF\xBB\xBFweb1 ssh-ed25519 " + kEd + "\r\n\r\nbad line\r\nweb2 ssh-ed25519 " + kEd2 + "\n";
    auto parsed = parse_known_hosts_text(text, "/home/u/.ssh/known_hosts");
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0].line, 1u);
    EXPECT_EQ(parsed.entries[1].line, 4u);
    EXPECT_EQ(parsed.entries[1].source, "/home/u/.ssh/known_hosts");
    ASSERT_EQ(parsed.errors.size(), 1u) << "a lone CR is an empty line, not an error";
    EXPECT_EQ(parsed.errors[0].line, 3u);
    // The raw line keeps its CR so that it equals the file's bytes, while the display text leaves
    // the line's content out.
    EXPECT_EQ(parsed.errors[0].raw_line, "bad line\r");
    EXPECT_EQ(parsed.errors[0].display_text(), "/home/u/.ssh/known_hosts:3: truncated line");
    // A newline ends a line and does not open another: "a\nb\n" is two lines, "\n" is one empty
    // line, and an empty text has none.
    EXPECT_EQ(split_known_hosts_lines("a\nb\n").size(), 2u);
    EXPECT_EQ(split_known_hosts_lines("a\n\nb").size(), 3u);
    EXPECT_EQ(split_known_hosts_lines("\n").size(), 1u);
    EXPECT_TRUE(split_known_hosts_lines("").empty());
}

TEST(KnownHostsText, CrlfLineErrorsAreReported) {
    // Splitting at the newline leaves a lone CR, which counts as blank. With "x\r\n" the CR stays
    // in the reported raw line.
    auto parsed = parse_known_hosts_text("\r\n", "f");
    ASSERT_EQ(parsed.errors.size(), 0u);
    parsed = parse_known_hosts_text("x\r\n", "f");
    ASSERT_EQ(parsed.errors.size(), 1u);
    EXPECT_EQ(parsed.errors[0].raw_line, "x\r");
}

KnownHostEntry entry(const std::string& line) {
    // The expectation prints the offending line first; if it was not an entry, std::get then
    // throws std::bad_variant_access and ends the test.
    auto parsed = parse_known_hosts_line(line);
    EXPECT_TRUE(std::holds_alternative<KnownHostEntry>(parsed)) << line;
    return std::get<KnownHostEntry>(parsed);
}

TEST(KnownHostsMatch, PatternsNegationCaseAndBrackets) {
    // A negated pattern beats a matching one: db9 fits db* but is excluded by !db9.
    const auto e = entry("db*,!db9 ssh-ed25519 " + kEd);
    EXPECT_TRUE(entry_matches_name(e, "db1"));
    EXPECT_TRUE(entry_matches_name(e, "DB1"));
    EXPECT_FALSE(entry_matches_name(e, "db9"));
    EXPECT_FALSE(entry_matches_name(e, "web1"));
    // A negation only takes names away. With no positive pattern in the list, db1 is not matched
    // either.
    EXPECT_FALSE(entry_matches_name(entry("!db9 ssh-ed25519 " + kEd), "db1"));
    EXPECT_TRUE(entry_matches_name(entry("WEB?.TEST ssh-ed25519 " + kEd), "web1.test"));
    // Brackets are literal characters here, not a wildcard set, so the entry matches the bracketed
    // name with a port and not the bare host.
    EXPECT_TRUE(entry_matches_name(entry("[web1]:* ssh-ed25519 " + kEd), "[web1]:2222"));
    EXPECT_FALSE(entry_matches_name(entry("[web1]:* ssh-ed25519 " + kEd), "web1"));
    EXPECT_FALSE(entry_matches_name(entry("a,,b ssh-ed25519 " + kEd), "x"));
    EXPECT_TRUE(entry_matches_name(entry("a,,b ssh-ed25519 " + kEd), "b"));
    // A pattern of 1023 characters makes the whole entry fail, although web1 stands before it and
    // matches. With 1022 characters the entry matches again, so this pair pins the limit.
    const std::string long_pattern(1023, 'x');
    EXPECT_FALSE(entry_matches_name(entry("web1," + long_pattern + " ssh-ed25519 " + kEd), "web1"));
    EXPECT_TRUE(entry_matches_name(entry("web1," + std::string(1022, 'x') + " ssh-ed25519 " + kEd), "web1"));
}

TEST(KnownHostsMatch, HashedNamesAreCaseSensitive) {
    std::array<std::uint8_t, 20> salt{};
    salt.fill(7);
    const auto e = entry(hash_host_name("web1.test", salt) + " ssh-ed25519 " + kEd);
    // The hash covers the exact bytes of the name, so case cannot be folded at match time as it is
    // for plain patterns. Callers must pass the name in the spelling that was hashed.
    EXPECT_TRUE(entry_matches_name(e, "web1.test"));
    EXPECT_FALSE(entry_matches_name(e, "Web1.test"));
    // A hash that does not decode must match nothing, not even an empty name.
    EXPECT_FALSE(entry_matches_name(entry("|1|" + base64_encode(salt) + "|bad" + " ssh-ed25519 " + kEd), ""));
}

// Reduces an answer to its kind and the line numbers it points at, so one string comparison checks
// both. For NotFound the other keys are listed in the order the lookup returned them, which makes
// that order part of the tests.
std::string answer(const HostKeyLookup& lookup) {
    return std::visit(
        [](const auto& a) -> std::string {
            using T = std::decay_t<decltype(a)>;
            // Each alternative needs a branch in this chain, because nothing is returned after the
            // last one.
            if constexpr (std::is_same_v<T, lookup::Found>) return "Found " + std::to_string(a.entry.line);
            if constexpr (std::is_same_v<T, lookup::Changed>)
                return "Changed " + std::to_string(a.reported.line);
            if constexpr (std::is_same_v<T, lookup::Revoked>)
                return "Revoked " + std::to_string(a.entry.line);
            if constexpr (std::is_same_v<T, lookup::NotFound>) {
                std::string s = "NotFound";
                for (const auto& o : a.other_keys) s += " " + std::to_string(o.line);
                return s;
            }
            if constexpr (std::is_same_v<T, lookup::Error>) return "Error " + a.message;
        },
        lookup);
}

TEST(KnownHostsLookup, AnswersForPlainKeys) {
    const std::string text = "web1,10.0.0.7 ssh-ed25519 " + kEd +      // 1
                             "\nrsaonly ssh-rsa " + kRsa +             // 2
                             "\nedonly ssh-ed25519 " + kEd2 +          // 3
                             "\n@revoked * ssh-ed25519 " + kEd2 +      // 4
                             "\nboth ssh-ecdsa-sha2-nistp256 x" +      // 5: a line error
                             "\nboth ecdsa-sha2-nistp256 " + kEcdsa +  // 6
                             "\nboth ssh-rsa " + kRsa + "\n";          // 7
    const auto parsed = parse_known_hosts_text(text, "kh");
    // Only the parsed entries are passed on, so a bad line has no influence on an answer.
    const auto ask = [&](std::vector<std::string> names, const std::string& type, const Bytes& blob) {
        return answer(lookup_host_key(parsed.entries, names, type, blob));
    };
    EXPECT_EQ(ask({"web1"}, "ssh-ed25519", blobs::ed25519(1)), "Found 1");
    EXPECT_EQ(ask({"nohost", "10.0.0.7"}, "ssh-ed25519", blobs::ed25519(1)), "Found 1");
    // The presented blob names rsa-sha2-512 and the file says ssh-rsa. They count as the same key,
    // since only the name differs.
    EXPECT_EQ(ask({"rsaonly"}, "rsa-sha2-512", blobs::rsa(256, 0xC5, "rsa-sha2-512")), "Found 2");
    EXPECT_EQ(ask({"edonly"}, "ssh-rsa", blobs::rsa(256)), "Changed 3") << "an Ed25519 line only, an RSA key";
    EXPECT_EQ(ask({"web1"}, "ssh-rsa", blobs::rsa(256)), "Changed 1") << "another type is still a change";
    EXPECT_EQ(ask({"edonly"}, "ssh-ed25519", blobs::ed25519(2)), "Revoked 4");
    // Two lines of other types fit the host, and the RSA one is reported although the ECDSA one
    // comes first in the file.
    EXPECT_EQ(ask({"both"}, "ssh-ed25519", blobs::ed25519(9)), "Changed 7");
    EXPECT_EQ(ask({"nobody"}, "ssh-ed25519", blobs::ed25519(1)), "NotFound");
    // These three errors come from the presented key itself, even though web1 is a known host.
    EXPECT_EQ(ask({"web1"}, "ssh-dss", blobs::ed25519(1)), "Error unknown key type \"ssh-dss\"");
    EXPECT_EQ(ask({"web1"}, "ssh-rsa", blobs::ed25519(1)), "Error key type does not match the blob");
    EXPECT_EQ(ask({"web1"}, "ssh-rsa", blobs::rsa(100, 0x45)), "Error RSA key is shorter than 1024 bits");
}

TEST(KnownHostsLookup, NotFoundListsOtherKeysPerGroup) {
    const std::string text = "h ecdsa-sha2-nistp256 " + kEcdsa + "\nh ssh-rsa " + kRsa + "\nh ssh-ed25519 " +
                             kEd + "\n@cert-authority h ssh-ed25519 " + kEd2 + "\n";
    auto parsed = parse_known_hosts_text(text, "kh");
    // A certificate signed by an unknown CA: NotFound with the plain keys (RSA, ECDSA, Ed25519 order).
    blobs::Cert cert;
    cert.ca = blobs::ed25519(0x77);
    const std::vector<std::string> names{"h"};
    EXPECT_EQ(answer(lookup_host_key(parsed.entries, names, cert.type, cert.build())), "NotFound 2 1 3");
    cert.ca = blobs::ed25519(2);
    EXPECT_EQ(answer(lookup_host_key(parsed.entries, names, cert.type, cert.build())), "Found 4");
    EXPECT_TRUE(is_trusted_ca(parsed.entries, names, "ssh-ed25519", blobs::ed25519(2)));
    EXPECT_FALSE(is_trusted_ca(parsed.entries, names, "ssh-ed25519", blobs::ed25519(1)));
    EXPECT_FALSE(
        is_trusted_ca(parsed.entries, std::vector<std::string>{"other"}, "ssh-ed25519", blobs::ed25519(2)));
}

TEST(KnownHostsLookup, ARevokedCaRevokesItsCertificates) {
    auto parsed = parse_known_hosts_text(
        "@cert-authority *.test ssh-ed25519 " + kEd2 + "\n@revoked web1.test ssh-ed25519 " + kEd2 + "\n",
        "kh");
    blobs::Cert cert;
    cert.ca = blobs::ed25519(2);
    EXPECT_EQ(answer(lookup_host_key(parsed.entries, std::vector<std::string>{"web1.test"}, cert.type,
                                     cert.build())),
              "Revoked 2");
    EXPECT_EQ(answer(lookup_host_key(parsed.entries, std::vector<std::string>{"web2.test"}, cert.type,
                                     cert.build())),
              "Found 1");
}

}  // namespace
}  // namespace quorv::ssh::knownhosts

namespace quorv::ssh::knownhosts {
namespace {

// The read for one host gives the lookups of the full read, without the other hosts' lines.
TEST(KnownHostsForNames, SameAnswersAsTheWholeFile) {
    std::array<std::uint8_t, 20> salt{};
    salt.fill(3);
    const std::string text = "web1,10.0.0.7 ssh-ed25519 " + kEd + "\n" + hash_host_name("db.test", salt) +
                             " ssh-rsa " + kRsa + "\n@revoked * ssh-ed25519 " + kEd2 +
                             "\nother foo-key AAAA\n" +
                             "web1 foo-key AAAA\n@cert-authority *.test ssh-ed25519 " + kEd2 + "\n@bad x\n";
    const auto whole = parse_known_hosts_text(text, "kh");
    EXPECT_EQ(whole.errors.size(), 3u);
    // The name sets reach a plain line, the hashed line, a pattern together with an address, and a
    // host that only the revoking wildcard covers.
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{"web1"}, {"db.test"}, {"a.test", "10.0.0.7"}, {"nobody"}}) {
        SCOPED_TRACE(names.front());
        const auto host = parse_known_hosts_for_names(text, "kh", names);
        // Equal answers alone would also hold if nothing were filtered out, so this checks that
        // each kept entry fits one of the names.
        for (const auto& e : host.entries)
            EXPECT_TRUE(
                std::any_of(names.begin(), names.end(), [&](auto& n) { return entry_matches_name(e, n); }));
        // The first key is on the web1 line, the second is revoked for all hosts, and the RSA key
        // is on the hashed line. The answers contain line numbers, so the filtered read must
        // number lines as the whole file does.
        for (const auto& [type, blob] : {std::pair{std::string("ssh-ed25519"), blobs::ed25519(1)},
                                         {"ssh-ed25519", blobs::ed25519(2)},
                                         {"ssh-rsa", blobs::rsa(256)}}) {
            EXPECT_EQ(answer(lookup_host_key(host.entries, names, type, blob)),
                      answer(lookup_host_key(whole.entries, names, type, blob)));
        }
        EXPECT_EQ(is_trusted_ca(host.entries, names, "ssh-ed25519", blobs::ed25519(2)),
                  is_trusted_ca(whole.entries, names, "ssh-ed25519", blobs::ed25519(2)));
    }
    const auto web1 = parse_known_hosts_for_names(text, "kh", std::vector<std::string>{"web1"});
    ASSERT_EQ(web1.errors.size(), 2u) << "its own bad line and the line whose host is unknown";
    EXPECT_EQ(web1.errors[0].line, 5u);
    EXPECT_EQ(web1.errors[1].line, 7u);
}

}  // namespace
}  // namespace quorv::ssh::knownhosts
