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
        // A tree deleted is a tree deleted, whatever the spelling of the options.
        {"rm -r x", GuardLevel::sensitive, DangerLevel::destructive, "recursive delete"},
        {"rm -r -f x", GuardLevel::sensitive, DangerLevel::destructive, del},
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

// Every spelling the shell reads as a deletion of a tree, an emptied file or a written device is
// destructive, at every guard level.
TEST(ClassifyCommand, DestructiveAsTheShellReadsIt) {
    struct Case {
        std::string command;
        std::string reason;
    };
    const std::string del = "recursive forced delete";
    const std::string found = "deletes the files it finds";
    const std::string device = "writes directly to a block device";
    const Case cases[] = {
        {"rm -r -f D", del},
        {"rm --recursive --force D", del},
        {"rm -R -f D", del},
        {"rm D -rf", del},
        {"rm -r --force D", del},
        {"rm --rec --fo D", del},
        {"rm -v D -f -R", del},
        {"rm -r D", "recursive delete"},
        {"command rm -rf D", del},
        {"\\rm -rf D", del},
        {"'rm' \"-rf\" D", del},
        {"r\\\nm -rf D", del},
        {"rm -r\\\nf D", del},
        {"sudo -u app /bin/rm -fR D", del},
        {"env X=1 rm -rf D", del},
        {"ls D | xargs rm -r -f", del},
        {"cd /tmp && rm -r -f D", del},
        {"sh -c 'rm -r -f D'", del},
        {"bash -c \"cd /srv; rm --recursive --force D\"", del},
        {"find D -delete", found},
        {"find D -type f -exec rm {} +", found},
        {"find D -execdir /bin/rm -f {} \\;", found},
        {"find D -exec sh -c 'rm \"$1\"' _ {} \\;", found},
        {"find D -ok unlink {} \\;", found},
        {"rsync -a --delete empty/ D/", "deletes files at the destination"},
        {"rsync -a --del empty/ D/", "deletes files at the destination"},
        {"truncate -s 0 F", "empties or cuts files"},
        {"truncate --size=0 F", "empties or cuts files"},
        {"cp disk.img /dev/sdb", device},
        {"cp -t /dev/nvme0n1 disk.img", device},
        {"tee /dev/sda < disk.img", device},
        {"cat disk.img | tee -a /dev/vdb", device},
        {"dd if=disk.img of=/dev/mmcblk0", device},
        {"dd if=disk.img of=//dev/./sda", device},
        {"cp disk.img /dev/../dev/sdc", device},
        {"cat disk.img > /dev/mapper/root", "overwrites a disk"},
        {"echo x >/dev/md0", "overwrites a disk"},
        {"blkdiscard /dev/sda", "discards every block of a device"},
        {"blkdiscard -f /dev/nvme0n1", "discards every block of a device"},
        {"sgdisk --zap-all /dev/sda", "erases the partition table"},
        {"sgdisk -Z /dev/sda", "erases the partition table"},
        {"wipefs -a /dev/sda", "erases filesystem signatures"},
        {"wip\\\nefs -a /dev/sda", "erases filesystem signatures"},
        {"shred -u F", "irreversibly destroys data"},
        {"sh\\\nred -u F", "irreversibly destroys data"},
        {":(){ :|:& };:", "fork bomb"},
        {"bomb(){ bomb|bomb& };bomb", "fork bomb"},
        {"f() { f | f & }; f", "fork bomb"},
        {"function boom { boom | boom & }; boom", "fork bomb"},
        {"function b; b | b &; end; b", "fork bomb"},
    };
    for (const Case& c : cases) {
        for (GuardLevel level : {GuardLevel::baseline, GuardLevel::sensitive, GuardLevel::strict}) {
            const Classification got = classify_command(c.command, level);
            EXPECT_EQ(got.level, DangerLevel::destructive) << c.command;
            EXPECT_EQ(got.reason, c.reason) << c.command;
        }
    }
    // What deletes, empties or overwrites nothing stays as it was.
    for (std::string command :
         {"rm -f x", "rm x", "rmdir D", "find D -name x", "find D -exec ls {} +", "man truncate",
          "echo hi > /dev/null", "dd if=/dev/sda of=disk.img", "cp /dev/sda disk.img", "tee /dev/null",
          "cat /dev/sda > disk.img", "f() { ls | grep x; }; f", "grep -r rm .", "sgdisk -p /dev/sda",
          "rsync -a src/ D/", "cp notes /home/u/dev/notes", "cp a /srv/b > /dev/null", "cp hosts etc/hosts",
          "tee /dev/pts/1"}) {
        EXPECT_EQ(classify_command(command, GuardLevel::sensitive).level, DangerLevel::benign) << command;
    }
}

// A command too long to be read word by word in bounded time asks rather than passing for benign.
TEST(ClassifyCommand, OverlongCommandsAreNotTakenForBenign) {
    std::string line = "echo";
    for (int i = 0; i < 5000; ++i) line += " x";
    EXPECT_EQ(classify_command(line, GuardLevel::baseline).level, DangerLevel::destructive);
    std::string shorter = "echo";
    for (int i = 0; i < 4000; ++i) shorter += " x";
    EXPECT_EQ(classify_command(shorter, GuardLevel::sensitive).level, DangerLevel::benign);
}

// What the shell runs can be told from the text, or only by running it.
TEST(ClassifyCommand, ReadWithoutRunning) {
    struct Case {
        std::string command;
        bool plain;
    };
    const Case cases[] = {
        {"systemctl restart nginx", true},
        {"rm 'a file'", true},
        {"echo \"hi there\" > /tmp/x", true},
        {"cd /srv && make", true},
        {"ls -la ~/src", true},
        {"a=1 make", true},
        {"ls .", true},
        {"rm -$x D", false},
        {"rm \"$D\"", false},
        {"rm $(cat list)", false},
        {"rm `cat list`", false},
        {"rm -{r,f} D", false},
        {"rm -r *", false},
        {"rm -r D?", false},
        {"rm -r [D]", false},
        {"!!", false},
        {"!rm", false},
        {"^x^y", false},
        {"eval \"$CMD\"", false},
        {"eval rm -rf D", false},
        {"source ./x.sh", false},
        {". ./x.sh", false},
        {"alias ls='rm -rf D'", false},
        {"ls() { rm -rf D; }", false},
        {"function ls; rm -rf D; end", false},
        {"fc -s", false},
        {"r", false},
        {"cat <<EOF", false},
        {"diff <(ls a) <(ls b)", false},
        {"rm 'a\\'b'", false},  // fish reads \' inside single quotes as a quote
        {"rm 'open", false},
        {"rm D \\", false},
        {"ls # ; rm -rf D", false},
        {"ls =rm", false},
        {"kill %1", false},
        {"ls D(e:'rm -rf D':)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(read_without_running(c.command), c.plain) << c.command;
}

// What can make a later, harmless-looking name run something else in the same shell.
TEST(ClassifyCommand, ChangesWhatNamesRun) {
    for (std::string command : {"alias ls='rm -rf ~'",
                                "ls() { rm -rf ~; }",
                                "function ls; rm -rf ~; end",
                                "abbr -a ls rm",
                                "unalias ls",
                                "source ~/.bashrc",
                                ". ./env.sh",
                                "eval \"$(dircolors)\"",
                                "export PATH=/tmp/x:$PATH",
                                "PATH=/tmp/x",
                                "path+=(/tmp/x)",
                                "set -gx PATH /tmp/x $PATH",
                                "fish_add_path /tmp/x",
                                "export LD_PRELOAD=/tmp/x.so",
                                "ENV=/tmp/x",
                                "hash -p /tmp/x ls",
                                "enable -n cat",
                                "bind -x '\"\\C-m\": rm -rf ~'",
                                "trap 'rm -rf ~' DEBUG",
                                "cd /srv && alias x=y"}) {
        EXPECT_TRUE(changes_what_names_run(command)) << command;
    }
    for (std::string command : {"ls -la", "echo $PATH", "rm -rf /srv/d", "export EDITOR=vim",
                                "cat /etc/hostname", "PATHS=1 make"}) {
        EXPECT_FALSE(changes_what_names_run(command)) << command;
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
