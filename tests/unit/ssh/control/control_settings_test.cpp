/*
 * Checks three pure text functions: the key under which a shared connection is found, and the
 * parsers for the ControlMaster and ControlPersist words. The parsers report no errors; a word
 * they do not know falls back to the setting that shares or holds nothing.
 */
#include "ssh/control/control_settings.hpp"

#include <gtest/gtest.h>

namespace quorv::ssh::control {
namespace {

using std::chrono::seconds;

// The user's case counts, the host's does not. The two UTF-8 bytes of the umlaut stay as they are,
// and an empty or zero part is kept in its place, not refused.
TEST(ControlSettings, TheKeyLowersOnlyTheHostsAsciiLetters) {
    EXPECT_EQ(control_master_key("Alice", "Example.COM", 22), "Alice@example.com:22");
    EXPECT_EQ(control_master_key("root", "10.0.0.1", 65535), "root@10.0.0.1:65535");
    EXPECT_EQ(control_master_key("u", "\xC3\x84rger.DE", 2222), "u@\xC3\x84rger.de:2222");
    EXPECT_EQ(control_master_key("", "", 0), "@:0");
}

TEST(ControlSettings, ControlMasterWords) {
    // The whole word has to match, whatever its case: a trailing space, a cut-off word or "true"
    // all mean no.
    const std::pair<const char*, ControlMasterMode> cases[] = {
        {"yes", ControlMasterMode::yes},
        {"YES", ControlMasterMode::yes},
        {"auto", ControlMasterMode::auto_},
        {"Ask", ControlMasterMode::ask},
        {"autoask", ControlMasterMode::autoask},
        {"no", ControlMasterMode::no},
        {"", ControlMasterMode::no},
        {"true", ControlMasterMode::no},
        {"yes ", ControlMasterMode::no},
        {"autoas", ControlMasterMode::no},
    };
    for (const auto& [word, mode] : cases) EXPECT_EQ(parse_control_master(word), mode) << word;
}

TEST(ControlSettings, ControlPersistValues) {
    // Zero means forever, not an immediate end. Units add up, so 1h30m is 3600 + 1800 = 5400 s.
    // The twenty nines exceed 64 bits and count as unreadable, not as a very long time.
    const std::pair<const char*, ControlPersist> cases[] = {
        {"no", ControlPersist::not_held()},
        {"false", ControlPersist::not_held()},
        {"", ControlPersist::not_held()},
        {"soon", ControlPersist::not_held()},
        {"10x", ControlPersist::not_held()},
        {"-5", ControlPersist::not_held()},
        {"99999999999999999999", ControlPersist::not_held()},
        {"yes", ControlPersist::forever()},
        {"TRUE", ControlPersist::forever()},
        {"0", ControlPersist::forever()},
        {"0s", ControlPersist::forever()},
        {"10", ControlPersist::after(seconds(10))},
        {"90s", ControlPersist::after(seconds(90))},
        {"10m", ControlPersist::after(seconds(600))},
        {"1h30m", ControlPersist::after(seconds(5400))},
        {"1W2D", ControlPersist::after(seconds(7 * 86400 + 2 * 86400))},
    };
    for (const auto& [word, persist] : cases) EXPECT_EQ(parse_control_persist(word), persist) << word;
}

}  // namespace
}  // namespace quorv::ssh::control
