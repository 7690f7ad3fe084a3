// scan_recipe_danger: findings from the guard's tables per line, the opaque download-and-run
// lines, the line numbering and the declared/found comparison.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "recipe/scan.hpp"

namespace quorv::recipe {
namespace {

Recipe scanned_recipe(const std::string& script, std::optional<DangerLevel> declared = std::nullopt) {
    Recipe r;
    r.id = "x";
    r.name = "x";
    r.script = script;
    r.declared_danger = declared;
    return r;
}

// A line is opaque when it both fetches and runs what it fetched. In these rows curl or wget alone
// is not enough (`curl -o i.sh`), nor is a shell at the end of a pipe without a download (`cat
// i.sh | sh`).
TEST(ScanRecipe, OpaqueLines) {
    struct Case {
        std::string line;
        bool opaque;
    };
    // The match ignores case and the space after the pipe, so `CURL ... | BASH` and `|sh` count,
    // and eval after wget counts like a pipe into sh. A line that is wholly a comment does not
    // count, even with both halves in it.
    const Case cases[] = {
        {"curl -fsSL https://x/i.sh | sh", true},
        {"curl -fsSL https://x/i.sh |sh", true},
        {"CURL https://x | BASH", true},
        {"wget -qO- https://x && eval \"$(cat f)\"", true},
        {"curl -o i.sh https://x", false},
        {"cat i.sh | sh", false},
        {"echo curl", false},
        {"  # curl x | sh", false},
    };
    for (const Case& c : cases) {
        const RecipeScan scan = scan_recipe_danger(scanned_recipe(c.line + "\n"));
        // Just the presence of an opaque entry is compared here, not its text.
        EXPECT_EQ(!scan.opaque.empty(), c.opaque) << c.line;
    }
}

TEST(ScanRecipe, FindingsAndLevels) {
    const RecipeScan scan = scan_recipe_danger(scanned_recipe(
        "rm -rf /srv/old\necho fine # rm -rf /\n\nsystemctl restart nginx # reload\napt-get install jq\n"));
    // This has to stop the test on a wrong size, because the next checks index into findings.
    ASSERT_EQ(scan.findings.size(), 2u);
    EXPECT_EQ(scan.findings[0],
              (RecipeFinding{1, "rm -rf /srv/old", DangerLevel::destructive, "recursive forced delete"}));
    // The text is the line as written, so the trailing `# reload` stays in it although it plays no
    // part in the reason.
    EXPECT_EQ(scan.findings[1], (RecipeFinding{4, "systemctl restart nginx # reload", DangerLevel::sensitive,
                                               "changes service state"}));
    EXPECT_EQ(scan.found, DangerLevel::destructive);
    EXPECT_EQ(scan.danger, DangerLevel::destructive);
    // Without a declared level there is no claim to fall short of, so even a destructive script is
    // not understated.
    EXPECT_FALSE(scan.understated);
    EXPECT_EQ(scan.declared, std::nullopt);
}

// A line the guard cannot place is a finding of its own level, never passed over as benign; a
// discard read past the program's own options is destructive; known lines yield nothing.
TEST(ScanRecipe, LinesTheGuardCannotPlace) {
    const RecipeScan scan =
        scan_recipe_danger(scanned_recipe("apt-get install -y jq\n"
                                          "mkdir -p /srv/app\n"
                                          "echo cm0gLXJmIC9zcnYK | base64 -d | sh\n"
                                          "python3 -c \"import shutil; shutil.rmtree('/srv/app')\"\n"
                                          "./install.sh\n"
                                          "systemctl restart nginx\n"
                                          "git -C /srv/app reset --hard\n",
                                          DangerLevel::sensitive));
    ASSERT_EQ(scan.findings.size(), 5u);
    // The reason names sh, the program that runs the input, and not echo or base64, which merely
    // feed it.
    EXPECT_EQ(scan.findings[0],
              (RecipeFinding{3, "echo cm0gLXJmIC9zcnYK | base64 -d | sh", DangerLevel::unknown,
                             "cannot tell what this does: sh runs the code it reads from its input"}));
    EXPECT_EQ(scan.findings[1].danger, DangerLevel::unknown);
    EXPECT_EQ(scan.findings[1].reason, "cannot tell what this does: python3 runs code it is given");
    EXPECT_EQ(scan.findings[2].line, 5u);
    EXPECT_EQ(scan.findings[2].danger, DangerLevel::unknown);
    EXPECT_EQ(scan.findings[3].danger, DangerLevel::sensitive);
    // `-C /srv/app` stands between git and its subcommand. A match on the adjoining words `git
    // reset` would miss this line.
    EXPECT_EQ(scan.findings[4], (RecipeFinding{7, "git -C /srv/app reset --hard", DangerLevel::destructive,
                                               "discards uncommitted work"}));
    // Two lessons on rank: destructive is above unknown, since findings of both levels are
    // present, and it is above the declared sensitive, which makes the recipe understated.
    EXPECT_EQ(scan.found, DangerLevel::destructive);
    EXPECT_TRUE(scan.understated);
    // Without the destructive line the recipe is unknown, above its claim.
    const RecipeScan opaque =
        scan_recipe_danger(scanned_recipe("mkdir -p /srv/app\n./install.sh\n", DangerLevel::mutating));
    // Here the unknown level comes from `./install.sh` alone. It also replaces the declared
    // mutating in danger, so a line that cannot be placed raises the result.
    EXPECT_EQ(opaque.found, DangerLevel::unknown);
    EXPECT_EQ(opaque.danger, DangerLevel::unknown);
    EXPECT_TRUE(opaque.understated);
}

// danger is the higher of declared and found, and understated is true just when found is strictly
// higher. `chmod 600 f` is found sensitive: declared destructive it stays destructive and is not
// understated, declared mutating it becomes sensitive and is.
TEST(ScanRecipe, DeclaredAgainstFound) {
    struct Case {
        std::string script;
        std::optional<DangerLevel> declared;
        DangerLevel danger;
        DangerLevel found;
        bool understated;
    };
    // An empty script is found benign, yet a declared mutating still stands as its danger. Equal
    // levels, as in the `echo hi` row, are not an understatement.
    const Case cases[] = {
        {"", std::nullopt, DangerLevel::benign, DangerLevel::benign, false},
        {"", DangerLevel::mutating, DangerLevel::mutating, DangerLevel::benign, false},
        {"rm -rf x\n", DangerLevel::sensitive, DangerLevel::destructive, DangerLevel::destructive, true},
        {"chmod 600 f\n", DangerLevel::destructive, DangerLevel::destructive, DangerLevel::sensitive, false},
        {"chmod 600 f\n", DangerLevel::mutating, DangerLevel::sensitive, DangerLevel::sensitive, true},
        {"echo hi\n", DangerLevel::benign, DangerLevel::benign, DangerLevel::benign, false},
    };
    for (const Case& c : cases) {
        const RecipeScan scan = scan_recipe_danger(scanned_recipe(c.script, c.declared));
        EXPECT_EQ(scan.danger, c.danger) << c.script;
        EXPECT_EQ(scan.found, c.found) << c.script;
        EXPECT_EQ(scan.understated, c.understated) << c.script;
        // The declared level comes back unchanged, including its absence, whatever was found.
        EXPECT_EQ(scan.declared, c.declared);
    }
}

// The destructive and sensitive lines as people write them: options one by one or long, quoted or
// escaped command words, find's deletions and the other tools that destroy data or the system.
TEST(ScanRecipe, CommonSpellingsOfDestructiveLines) {
    // For benign rows reason is left empty and is not compared, since such a line has no finding
    // to carry one.
    struct Case {
        std::string line;
        DangerLevel level;
        std::string reason;
    };
    const std::string del = "recursive forced delete";
    // This string is a reason text for find's deletions; it is not the scan's found level, which
    // the loop below reads.
    const std::string found = "deletes the files it finds";
    const std::string etc = "modifies system configuration";
    const std::string over = "cannot tell what this does: the redirection may write over a file that exists";
    const std::string copy =
        "cannot tell what this does: cp may write over a file that exists (cp -n and mv -n do not)";
    // Options count wherever they stand: `rm -R x -f` has its `-f` after the operand and is still
    // a forced recursive delete, while `-r` or `-f` alone has its own reason. The command word is
    // compared after the shell's unquoting, so `r\m` and `'r''m'` are rm. Whether a file may be
    // lost decides the copying rows: `cp hosts /etc/hosts` is unknown, `cp -n` to the same place
    // is sensitive, and a copy onto /dev/sdb is destructive.
    const Case cases[] = {
        {"rm -rf /srv/old", DangerLevel::destructive, del},
        {"rm -fr /srv/old", DangerLevel::destructive, del},
        {"rm -r -f /srv/old", DangerLevel::destructive, del},
        {"rm -f -R /srv/old", DangerLevel::destructive, del},
        {"rm --recursive --force /srv/old", DangerLevel::destructive, del},
        {"sudo rm -v --force -r -- \"$DIR\"", DangerLevel::destructive, del},
        {"/bin/rm -r -f x", DangerLevel::destructive, del},
        {"r\\m -rf /", DangerLevel::destructive, del},
        {"\"rm\" -rf /", DangerLevel::destructive, del},
        {"'r''m' -r -f /", DangerLevel::destructive, del},
        {"cd /tmp && rm -r -f build", DangerLevel::destructive, del},
        {"find /var/log -name '*.gz' -delete", DangerLevel::destructive, found},
        {"find . -type f -exec rm {} \\;", DangerLevel::destructive, found},
        {"find . -execdir /bin/rm -f {} +", DangerLevel::destructive, found},
        {"truncate -s 0 /var/log/syslog", DangerLevel::destructive, "empties or cuts files"},
        {"shred -u secrets.txt", DangerLevel::destructive, "irreversibly destroys data"},
        {"\"shred\" -u secrets.txt", DangerLevel::destructive, "irreversibly destroys data"},
        {"dd if=/dev/zero of=/dev/sda bs=1M", DangerLevel::destructive, "writes directly to a block device"},
        {"dd if=img of=\"/dev/sdb\"", DangerLevel::destructive, "writes directly to a block device"},
        {"mkfs.ext4 /dev/sdb1", DangerLevel::destructive, "formats a filesystem"},
        {"'mkfs.xfs' -f /dev/sdb1", DangerLevel::destructive, "formats a filesystem"},
        {"mke2fs /dev/sdb1", DangerLevel::destructive, "formats a filesystem"},
        {"chmod -R 777 /", DangerLevel::destructive, "changes ownership or permissions of the whole system"},
        {"chown --recursive nobody /", DangerLevel::destructive,
         "changes ownership or permissions of the whole system"},
        // Written over: whether the file held something cannot be told from the line.
        {"echo x > /etc/motd", DangerLevel::unknown, over},
        {"echo x >\"/etc/motd\"", DangerLevel::unknown, over},
        {"echo 1.2.3.4 h | tee -a /etc/hosts", DangerLevel::sensitive, etc},
        {"cp hosts /etc/hosts", DangerLevel::unknown, copy},
        {"cp -n hosts /etc/hosts", DangerLevel::sensitive, etc},
        {"chmod 755 /srv/app", DangerLevel::sensitive, "changes ownership or permissions"},
        {"rm -r x", DangerLevel::destructive, "recursive delete"},
        {"rm -R x -f", DangerLevel::destructive, del},
        {"cp disk.img /dev/sdb", DangerLevel::destructive, "writes directly to a block device"},
        {"blkdiscard /dev/sdb", DangerLevel::destructive, "discards every block of a device"},
        {"sgdisk --zap-all /dev/sdb", DangerLevel::destructive, "erases the partition table"},
        {"bomb(){ bomb|bomb& };bomb", DangerLevel::destructive, "fork bomb"},
        {"rm -f x", DangerLevel::destructive, "deletes files"},
        {"echo hi > /tmp/x", DangerLevel::unknown, over},
        {"cp /etc/hosts hosts.bak", DangerLevel::unknown, copy},
        // Still benign: what deletes and writes over nothing.
        {"find . -name '*.log'", DangerLevel::benign, ""},
        {"echo hi >> /tmp/x", DangerLevel::benign, ""},
        {"apt-get install jq", DangerLevel::benign, ""},
    };
    for (const Case& c : cases) {
        const RecipeScan scan = scan_recipe_danger(scanned_recipe(c.line + "\n"));
        EXPECT_EQ(scan.found, c.level) << c.line;
        // A benign line must leave findings empty, so the row ends here before the checks that
        // read findings[0].
        if (c.level == DangerLevel::benign) {
            EXPECT_TRUE(scan.findings.empty()) << c.line;
            continue;
        }
        // Exactly one finding is expected even where several rules could match the line. A wrong
        // count ends the whole test, so the rows after it are not tried.
        ASSERT_EQ(scan.findings.size(), 1u) << c.line;
        EXPECT_EQ(scan.findings[0].reason, c.reason) << c.line;
        // The newline added for the scan is not part of the finding's text.
        EXPECT_EQ(scan.findings[0].text, c.line);
    }
}

// A command continued over lines with a backslash is read as the shell reads it: one command.
TEST(ScanRecipe, ContinuedLinesAreOneCommand) {
    const RecipeScan scan =
        scan_recipe_danger(scanned_recipe("echo start\nrm -f \\\n  -r /srv/old\nsh\\\nred x\n"));
    ASSERT_EQ(scan.findings.size(), 2u);
    EXPECT_EQ(scan.findings[0],
              (RecipeFinding{2, "rm -f \\", DangerLevel::destructive, "recursive forced delete"}));
    // Backslash and newline vanish without leaving a space, so `sh\` and `red x` become `shred x`.
    EXPECT_EQ(scan.findings[1].line, 4u);
    EXPECT_EQ(scan.findings[1].reason, "irreversibly destroys data");
}

TEST(ScanRecipe, CarriageReturnsLikeLineFeeds) {
    const RecipeScan lf = scan_recipe_danger(scanned_recipe("ls\nrm -rf /x\n"));
    const RecipeScan crlf = scan_recipe_danger(scanned_recipe("ls\r\nrm -rf /x\r\n"));
    // Comparing the whole scans covers more than the two fields checked below. A carriage return
    // left at the end of the text or counted as a line of its own would make them differ.
    EXPECT_EQ(lf, crlf);
    ASSERT_EQ(crlf.findings.size(), 1u);
    EXPECT_EQ(crlf.findings[0].line, 2u);
    EXPECT_EQ(crlf.findings[0].text, "rm -rf /x");
}

}  // namespace
}  // namespace quorv::recipe
