// classify_command over the three guard levels: the destructive table first, the sensitive table
// from Sensitive up, and Strict's read-only prefixes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "guard/classify.hpp"

namespace quorv::guard {
namespace {

struct Case {
    std::string command;
    GuardLevel level;
    DangerLevel danger;
    std::optional<std::string> reason;
};

TEST(ClassifyCommand, TableOfCases) {
    const std::string service = "changes service state";
    const std::string del = "recursive forced delete";
    const Case cases[] = {
        {"sudo rm -rf /var/tmp/x", GuardLevel::sensitive, DangerLevel::destructive, del},
        {"rm -fr x", GuardLevel::baseline, DangerLevel::destructive, del},
        {"rm -r x", GuardLevel::sensitive, DangerLevel::benign, std::nullopt},
        {"rm -r -f x", GuardLevel::sensitive, DangerLevel::benign, std::nullopt},
        {"SYSTEMCTL RESTART nginx", GuardLevel::sensitive, DangerLevel::sensitive, service},
        {"SYSTEMCTL RESTART nginx", GuardLevel::strict, DangerLevel::sensitive, service},
        {"SYSTEMCTL RESTART nginx", GuardLevel::baseline, DangerLevel::benign, std::nullopt},
        {"lsblk", GuardLevel::strict, DangerLevel::benign, std::nullopt},
        {"lsof", GuardLevel::strict, DangerLevel::benign, std::nullopt},
        {"ss -tlpn", GuardLevel::strict, DangerLevel::benign, std::nullopt},
        {"  systemctl status sshd", GuardLevel::strict, DangerLevel::benign, std::nullopt},
        {"LS", GuardLevel::strict, DangerLevel::mutating, "has side effects"},
        {"echo hi", GuardLevel::strict, DangerLevel::mutating, "has side effects"},
        {"", GuardLevel::strict, DangerLevel::mutating, "has side effects"},
        {" \t ", GuardLevel::strict, DangerLevel::mutating, "has side effects"},
        {"echo hi", GuardLevel::sensitive, DangerLevel::benign, std::nullopt},
        {"echo hi > /tmp/x", GuardLevel::sensitive, DangerLevel::benign, std::nullopt},
        {"echo hi > /etc/motd", GuardLevel::sensitive, DangerLevel::sensitive,
         "modifies system configuration"},
        {"chmod 777 /srv", GuardLevel::sensitive, DangerLevel::sensitive, "changes ownership or permissions"},
        {"mkfs.ext4 /dev/sdb1", GuardLevel::baseline, DangerLevel::destructive, "formats a filesystem"},
        {"dd if=x of=/dev/sda", GuardLevel::baseline, DangerLevel::destructive,
         "writes directly to a block device"},
        {":(){ :|:& };:", GuardLevel::baseline, DangerLevel::destructive, "fork bomb"},
        {"drop table users;", GuardLevel::baseline, DangerLevel::destructive, "drops a database object"},
        {"git push origin main --force", GuardLevel::baseline, DangerLevel::destructive,
         "force push overwrites history"},
        {"sudo reboot", GuardLevel::baseline, DangerLevel::destructive, "takes the machine down"},
        {"rebooting", GuardLevel::sensitive, DangerLevel::benign, std::nullopt},
        {"apt-get purge nginx", GuardLevel::sensitive, DangerLevel::sensitive, "removes packages"},
        {"apt-get install nginx", GuardLevel::sensitive, DangerLevel::benign, std::nullopt},
        {"crontab -e", GuardLevel::sensitive, DangerLevel::sensitive, "changes scheduled jobs"},
        {"cp x ~/.quorv/themes/y", GuardLevel::sensitive, DangerLevel::sensitive,
         "modifies Quorv's own configuration"},
        // Both tables match: the destructive one decides.
        {"rm -rf /etc/x; systemctl stop y", GuardLevel::sensitive, DangerLevel::destructive, del},
    };
    for (const Case& c : cases) {
        const Classification got = classify_command(c.command, c.level);
        EXPECT_EQ(got.level, c.danger) << c.command;
        EXPECT_EQ(got.reason, c.reason) << c.command;
    }
}

TEST(ClassifyCommand, LevelTexts) {
    EXPECT_EQ(danger_text(DangerLevel::sensitive), "sensitive");
    EXPECT_EQ(danger_display_name(DangerLevel::destructive), "Destructive");
    EXPECT_EQ(danger_from_text("mutating"), DangerLevel::mutating);
    EXPECT_EQ(danger_from_text("Mutating"), std::nullopt);
    EXPECT_LT(DangerLevel::benign, DangerLevel::mutating);
    EXPECT_LT(DangerLevel::sensitive, DangerLevel::destructive);
}

}  // namespace
}  // namespace quorv::guard
