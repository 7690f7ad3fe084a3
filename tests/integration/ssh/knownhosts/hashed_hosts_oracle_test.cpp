// Hashed known_hosts names both ways: lines hashed by "ssh-keygen -H" are found by our lookup
// (and only for their own names), and lines we hash are found by "ssh-keygen -F".
#include <gtest/gtest.h>

#include <algorithm>

#include "keygen.hpp"
#include "ssh/knownhosts/hostfile.hpp"
#include "ssh/knownhosts/hostfile_write.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::knownhosts::oracle {
namespace {

namespace fs = std::filesystem;
using quorv::test::read_file;
using quorv::test::write_file;

// Puts the host field before the text of the .pub file. That text ends in a line feed, so results
// can be joined into a known_hosts file as they are.
std::string line_of(const PublicFile& key, const std::string& hosts) {
    return hosts + " " + read_file(key.path);
}

// Each test gets its own folder and fresh keys, so the tests can rewrite their known_hosts files
// without affecting each other.
class HashedHostsOracle : public ::testing::Test {
  protected:
    HashedHostsOracle() {
        ed = make_key(home.root(), "ed", "ed25519");
        rsa = make_key(home.root(), "rsa", "rsa", 2048);
        other = make_key(home.root(), "other", "ecdsa", 256);
    }
    quorv::test::TempHome home;
    PublicFile ed, rsa, other;
};

TEST_F(HashedHostsOracle, LinesHashedBySshKeygenAreFoundByUs) {
    const fs::path file = home.root() / "known_hosts";
    write_file(file, line_of(ed, "web1.test,10.0.0.7") + line_of(rsa, "[db.test]:2222") +
                         line_of(other, "elsewhere.test"));
    auto r = keygen({"-H", "-f", file.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string hashed = read_file(file);
    ASSERT_EQ(hashed.find("web1"), std::string::npos) << hashed;

    const auto parsed = parse_known_hosts_text(hashed, "known_hosts");
    EXPECT_TRUE(parsed.errors.empty());
    ASSERT_EQ(parsed.entries.size(), 4u) << "one line per name";
    for (const auto& e : parsed.entries) EXPECT_TRUE(std::holds_alternative<HashedHost>(e.host_field));

    struct Case {
        std::string name;
        const PublicFile* key;
        const char* expected;  // Found, Changed, NotFound
    };
    // The hash covers the exact name, brackets and port included: "db.test" does not find
    // "[db.test]:2222", and "WEB1.test" does not find "web1.test". A known name offered with
    // another key is Changed, even when the key type differs too, as with web1.test and the RSA
    // key.
    const Case cases[] = {
        {"web1.test", &ed, "Found"},         {"10.0.0.7", &ed, "Found"},
        {"web1.test", &rsa, "Changed"},      {"[db.test]:2222", &rsa, "Found"},
        {"db.test", &rsa, "NotFound"},       {"WEB1.test", &ed, "NotFound"},
        {"elsewhere.test", &other, "Found"}, {"nowhere.test", &ed, "NotFound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.key->type);
        const std::vector<std::string> names{c.name};
        const auto answer = lookup_host_key(parsed.entries, names, c.key->type, c.key->blob);
        const char* got = std::holds_alternative<lookup::Found>(answer)      ? "Found"
                          : std::holds_alternative<lookup::Changed>(answer)  ? "Changed"
                          : std::holds_alternative<lookup::NotFound>(answer) ? "NotFound"
                                                                             : "other";
        EXPECT_STREQ(got, c.expected);
        // ssh-keygen -F agrees on whether the name has a line at all.
        auto f = keygen({"-F", c.name, "-f", file.string()});
        // Matches by name alone, without the key, because -F knows nothing of the key offered. The
        // Changed case therefore counts as a match on both sides.
        const bool ours = std::any_of(parsed.entries.begin(), parsed.entries.end(),
                                      [&](const KnownHostEntry& e) { return entry_matches_name(e, c.name); });
        EXPECT_EQ(ours, f.status == 0) << f.output;
    }
}

TEST_F(HashedHostsOracle, LinesWeHashAreFoundBySshKeygen) {
    const fs::path file = home.root() / "ours";
    // The mixed case is deliberate: the lookup below asks for "web1.test", so the name has to be
    // in lower case before it is hashed.
    const std::vector<std::string> names{"Web1.Test", "[10.0.0.7]:2222"};
    const std::string lines = format_known_hosts_lines(names, ed.type, ed.blob, true, system_random());
    std::string first = line_of(other, "unrelated.test");
    first.pop_back();  // a last line without its line feed: the append completes it
    write_file(file, first);
    // If the append did not end the open line first, the first hashed entry would become part of
    // that line's comment and its name would not be found.
    ASSERT_TRUE(append_known_hosts_line(file, lines));
    for (const char* name : {"web1.test", "[10.0.0.7]:2222"}) {
        SCOPED_TRACE(name);
        auto f = keygen({"-F", name, "-f", file.string()});
        EXPECT_EQ(f.status, 0) << f.output;
        // The spaces around the type pick out the key column and show that the line found holds
        // the ed25519 key, not the ECDSA one of the unrelated host.
        EXPECT_NE(f.output.find(" ssh-ed25519 "), std::string::npos) << f.output;
    }
    // Near misses: another host, the address without its port, and the first part of a name that
    // stands in the file unhashed.
    for (const char* name : {"web2.test", "10.0.0.7", "unrelated"}) {
        SCOPED_TRACE(name);
        auto f = keygen({"-F", name, "-f", file.string()});
        EXPECT_NE(f.status, 0) << f.output;
    }
    // And ssh-keygen's own verdict on our whole file: every line readable.
    auto all = keygen({"-l", "-f", file.string()});
    EXPECT_EQ(all.status, 0) << all.output;
}

}  // namespace
}  // namespace quorv::ssh::knownhosts::oracle
