// Log files inside a container: the scan script's exact text, the path check, exec failure
// classes, the listing's reading and order, the follow command, link targets and rotated groups.
#include "container/log_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorv::container {
namespace {

using records::LogFileEntry;
using Paths = std::vector<std::string>;

// Feeds literal strings to the functions behind choosing a log file and compares whole results, so
// no engine or container is needed. The cases go from finding files (scan script, refusal texts,
// listing) through checking typed paths to building the follow command, resolving links and
// grouping rotated files. Error texts are compared in full, so rewording a message means changing
// it here too. The script and the listing are two ends of one format: what the script prints, the
// parser must read.
TEST(LogFileScan, TheScriptIsTwoLinesOf777Bytes) {
    // The size counts the newline as well. Any edit to the script, even one blank, changes this
    // number, so a change cannot slip in unnoticed.
    EXPECT_EQ(kLogFileScanScript.size(), 777U);
    EXPECT_EQ(std::count(kLogFileScanScript.begin(), kLogFileScanScript.end(), '\n'), 1);
    EXPECT_FALSE(kLogFileScanScript.ends_with('\n'));
    // The newline splits the script into the scan of open files under /proc and the search of the
    // log directories; the checks below look at each half by itself.
    const auto newline = kLogFileScanScript.find('\n');
    EXPECT_TRUE(kLogFileScanScript.substr(0, newline).starts_with("for p in /proc/[0-9]*/fd/*; do "));
    EXPECT_TRUE(kLogFileScanScript.substr(0, newline).ends_with("done | head -n 200"));
    EXPECT_TRUE(kLogFileScanScript.substr(newline + 1).starts_with("for d in /logs /log /var/log "));
    // The stat format prints the kind letter, size, modification time and name, which is the field
    // order parse_log_file_listing reads. With -L the size and time are those of the link's
    // target, not of the link.
    EXPECT_TRUE(
        kLogFileScanScript.ends_with("-exec stat -L -c 'l %s %Y %n' {} + 2>/dev/null; done | head -n 400"));
}

TEST(CheckFilePaths, TrimsDropsRepeatsAndRefusesWhatCannotBeAFile) {
    // An empty error means the call must succeed, and then accepted is compared; with an error
    // text accepted is not looked at.
    struct Case {
        Paths given;
        Paths accepted;
        std::string error;
    };
    // Nine paths are one over the limit, and eight, the same list without its last, sits exactly
    // on it.
    Paths nine;
    for (int i = 0; i < 9; ++i) nine.push_back("/var/log/" + std::to_string(i) + ".log");
    Paths eight(nine.begin(), nine.end() - 1);
    // Trimming comes before the other checks: the blanks-only list counts as empty, and " rel " is
    // named as "rel" in its message. Repeats keep their first place, so /b, /a, /b gives /b, /a.
    // The length limit is 4096 bytes with the slash: 1 + 4095 passes and 1 + 4096 fails. U+0085
    // and U+00A9 both begin with the byte c2 in UTF-8, yet only the first is a control character,
    // so looking at the lead byte would not tell them apart.
    const std::vector<Case> cases{
        {{"/var/log/a.log", "  /var/log/a.log \t"}, {"/var/log/a.log"}, ""},
        {{"/b", "", "/a", "/b"}, {"/b", "/a"}, ""},
        {{"\u00a0/nbsp.log\u3000"}, {"/nbsp.log"}, ""},  // Unicode white space
        {{}, {}, "Choose at least one file"},
        {{"", "   ", "\t"}, {}, "Choose at least one file"},
        {nine, {}, "Follow at most 8 files at once"},
        {eight, eight, ""},
        {{"var/log/x.log"}, {}, "var/log/x.log: give the full path inside the container, starting with /"},
        {{" rel "}, {}, "rel: give the full path inside the container, starting with /"},
        {{"/var/log/a\tb.log"}, {}, "That path cannot be a file name"},
        {{"/a\x7f"}, {}, "That path cannot be a file name"},
        {{"/a\u0085b"}, {}, "That path cannot be a file name"},
        {{"/a\u00a9b"}, {"/a\u00a9b"}, ""},
        {{"/" + std::string(4095, 'x')}, {"/" + std::string(4095, 'x')}, ""},
        {{"/" + std::string(4096, 'x')}, {}, "That path cannot be a file name"},
        {{"/ok", "bad"}, {}, "bad: give the full path inside the container, starting with /"},
    };
    for (const auto& c : cases) {
        const auto checked = check_file_paths(c.given);
        if (c.error.empty()) {
            // This must be an ASSERT: the next line reads the value, which is there only on
            // success.
            ASSERT_TRUE(checked.ok()) << checked.message();
            EXPECT_EQ(*checked, c.accepted);
        } else {
            ASSERT_FALSE(checked.ok()) << c.error;
            EXPECT_EQ(checked.message(), c.error);
        }
    }
}

TEST(ClassifyExecError, ReadsTheUsualEngineAndShellTexts) {
    // Letter case does not matter for the stopped state, and "container state improper" is enough
    // by itself. A missing file counts as a missing program only when the text is about exec: the
    // same words after "stat /x:" give other. In the crun text the name stands between "file" and
    // "not found", so the phrase is broken up.
    const std::vector<std::pair<std::string, ExecFailure>> cases{
        {"container 3f2a is not running", ExecFailure::not_running},
        {"Container abc is paused, unpause the container before exec", ExecFailure::not_running},
        {"can only create exec sessions on running containers: container state improper: Container Not "
         "Running",
         ExecFailure::not_running},
        // Podman 4.3's whole answer for a stopped or paused container.
        {"Docker responded with status code 500: can only create exec sessions on running containers: "
         "container state improper",
         ExecFailure::not_running},
        {"OCI runtime exec failed: exec failed: unable to start container process: exec: \"sh\": executable "
         "file "
         "not found in $PATH: unknown",
         ExecFailure::missing_executable},
        {"crun: executable file `sh` not found", ExecFailure::other},  // not the words looked for
        {"exec /bin/sh: no such file or directory", ExecFailure::missing_executable},
        {"stat /x: No such file or directory", ExecFailure::other},
        {"No such container: abc", ExecFailure::other},
        {"", ExecFailure::other},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(classify_exec_error(text), expected) << text;
}

TEST(LogFileScan, StoppedContainersAndImagesWithoutAShellGiveAdvice) {
    const std::string not_running =
        "The container is not running, so its files cannot be listed. Type a file's path to read it as it "
        "was left.";
    const std::string no_shell =
        "This image has no shell, so Quorv cannot list its files. Type the file's path instead.";
    // Only the not-running class is replaced by advice here; the other texts come back word for
    // word.
    EXPECT_EQ(log_file_scan_refusal("container abc is not running"), not_running);
    EXPECT_EQ(log_file_scan_refusal("Container abc is paused, unpause the container before exec"),
              not_running);
    // A refusal naming the missing program is passed on as it is, and so is a time limit.
    EXPECT_EQ(log_file_scan_refusal("exec: \"sh\": executable file not found in $PATH"),
              "exec: \"sh\": executable file not found in $PATH");
    EXPECT_EQ(log_file_scan_refusal("No answer within 30 seconds"), "No answer within 30 seconds");

    // Here the exec did start, so its output and exit code are judged. The code is optional
    // because it may be unknown, and files is the number of entries expected on success.
    struct Case {
        std::string output;
        std::optional<std::int64_t> exit_code;
        std::string error;
        std::size_t files;
    };
    // Codes 126 and 127 mean no shell even with empty output, while 125 is explained by the text
    // it came with. Code 1 and an unknown code still give the files that were read, and no output
    // with code 0 is an empty list, not an error.
    const std::vector<Case> cases{
        {"Error: container state improper: container not running", 125, not_running, 0},
        {"OCI runtime exec failed: exec: \"sh\": executable file not found in $PATH", 126, no_shell, 0},
        {"", 127, no_shell, 0},
        {"", 126, no_shell, 0},
        {"f 1 2 /var/log/a.log\n", 1, "", 1},  // a failing pipeline part is no failure
        {"f 1 2 /var/log/a.log\nf 1 2 /tmp/b.log", std::nullopt, "", 2},
        {"", 0, "", 0},
    };
    for (const auto& c : cases) {
        const auto read = read_log_file_scan(c.output, c.exit_code);
        if (c.error.empty()) {
            ASSERT_TRUE(read.ok()) << read.message();
            EXPECT_EQ(read->size(), c.files) << c.output;
        } else {
            ASSERT_FALSE(read.ok()) << c.output;
            EXPECT_EQ(read.message(), c.error);
        }
    }
}

TEST(LogFileListing, ReadsMergesSortsAndKeepsTheFirstTwoHundred) {
    // A line is kind, size, time and path with one space between; the path is all that follows the
    // third space, so it may hold spaces itself. A doubled space makes an empty field and drops
    // the line. The time may be negative but the size may not, and +-5 is no number.
    // 18446744073709551616 is 2^64, one more than 64 bits hold. Bad lines are skipped without
    // failing the rest, and the last line needs no newline.
    const std::string output =
        "f 10 100 /var/log/old.log\n"
        "o 5 50 /srv/app/open.log\r\n"
        "f 99 999 /srv/app/open.log\n"  // seen again: only its flag may change
        "l 7 300 /var/log/current.log\n"
        "f 1 300 /var/log/b c.log\n"  // a path with a space
        "o +3 -20 /tmp/neg.log\n"
        "x 2 300 /var/log/a.log\n"
        "short line\n"
        "f -1 5 /bad-size.log\n"
        "f 1 +-5 /bad-time.log\n"
        "f 1 5 relative.log\n"
        "f 1 5 \n"
        "f  1 5 /empty-kind-field\n"
        "f 18446744073709551616 5 /too-big.log\n"
        "l 4 400 /var/log/current.log";
    // Open files come first, then the newest, then the path decides. So neg.log at -20 stands
    // before a.log at 300, and the three files at 300 are in path order. The repeated current.log
    // keeps its first size and time, 7 and 300, not 4 and 400.
    const std::vector<LogFileEntry> expected{
        {"/srv/app/open.log", 5, 50, true, false},     {"/tmp/neg.log", 3, -20, true, false},
        {"/var/log/a.log", 2, 300, false, false},      {"/var/log/b c.log", 1, 300, false, false},
        {"/var/log/current.log", 7, 300, false, true}, {"/var/log/old.log", 10, 100, false, false},
    };
    EXPECT_EQ(parse_log_file_listing(output), expected);

    // A file listed open and by the search is one open entry, first; 300 files give 200.
    std::string many = "f 1 10 /x/later.log\no 1 5 /x/later.log\n";
    // The times run from 0 to 299 and the names from 1000 to 1299, so the highest name is also the
    // newest.
    for (int i = 0; i < 300; ++i)
        many += "f 1 " + std::to_string(i) + " /x/" + std::to_string(1000 + i) + ".log\n";
    const auto listed = parse_log_file_listing(many);
    // The 301 distinct files are cut to 200 after sorting; cutting first would keep the oldest
    // ones. The ASSERT guards the indexing below.
    ASSERT_EQ(listed.size(), 200U);
    // The second line for later.log only turns its open flag on: the time stays 10 and does not
    // become 5.
    EXPECT_EQ(listed[0], (LogFileEntry{"/x/later.log", 1, 10, true, false}));
    EXPECT_EQ(listed[1].path, "/x/1299.log");
    // Index 1 holds 1299 and each step goes one down, so index 199 holds 1299 - 198 = 1101.
    EXPECT_EQ(listed[199].path, "/x/1101.log");
    EXPECT_TRUE(parse_log_file_listing("").empty());
}

TEST(TailCommand, NamesTheCountAndThePathsAfterTheOptions) {
    // The "--" ends the options, so tail takes -x.log for a file name. Each path is an argument of
    // its own, so the space in /a b.log needs no quoting.
    EXPECT_EQ(tail_command(200, {"/a b.log", "-x.log"}),
              (Paths{"tail", "-n", "200", "-F", "--", "/a b.log", "-x.log"}));
    // A count of zero and an empty list are passed through; refusing an empty choice is left to
    // check_file_paths.
    EXPECT_EQ(tail_command(0, {}), (Paths{"tail", "-n", "0", "-F", "--"}));
}

TEST(ResolveLinkTarget, KeepsAbsoluteTargetsAndPlacesOthersBesideTheLink) {
    EXPECT_EQ(resolve_link_target("/var/log/app.log", "app-2.log"), "/var/log/app-2.log");
    EXPECT_EQ(resolve_link_target("/var/log/app.log", "/data/app.log"), "/data/app.log");
    // The parts are only joined as text, so ".." stays in the result.
    EXPECT_EQ(resolve_link_target("/var/log/app.log", "../x/y.log"), "/var/log/../x/y.log");
    EXPECT_EQ(resolve_link_target("/app.log", "b.log"), "/b.log");
    // A link path without any slash is treated as lying in the root directory.
    EXPECT_EQ(resolve_link_target("app.log", "b.log"), "/b.log");
}

TEST(RotatedFiles, TheSuffixesThatMarkARotatedFile) {
    // An empty base means the path is not a rotated file. A compression ending is taken off
    // together with the rotation mark before it, so .2.gz leads to app.log, but .gz by itself
    // marks nothing. For /var/log/.1 no file name would be left, so it has no base.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/var/log/app.log.1", "/var/log/app.log"},
        {"/var/log/app.log.123456", "/var/log/app.log"},
        {"/var/log/app.log.1234567", ""},  // seven digits: not a rotation number
        {"/var/log/app.log.2.gz", "/var/log/app.log"},
        {"/var/log/app.log-20240131", "/var/log/app.log"},
        {"/var/log/app.log-20240131.xz", "/var/log/app.log"},
        {"/var/log/app.log-20240131-1530", "/var/log/app.log"},
        {"/var/log/app.log.2024-01-31", "/var/log/app.log"},
        {"/var/log/app.log.2024-01-31_15-30-00.zst", "/var/log/app.log"},
        {"/var/log/app.log.2024-01-31T15:30", "/var/log/app.log"},
        {"/var/log/app-1.bz2", "/var/log/app"},
        {"/var/log/app.log", ""},
        {"/var/log/app.log.gz", ""},
        {"/var/log/app.log.old", ""},
        {"/var/log/.1", ""},
        {"/var/log/app.log.2024-1-31", "/var/log/app.log.2024-1"},  // "-31" is a rotation number
        {"/var/log.1/app.log", ""},                                 // only the file's name counts
    };
    for (const auto& [path, base] : cases) EXPECT_EQ(rotated_base(path), base) << path;
}

TEST(RotatedFiles, GroupUnderTheirBaseFileOrTheNewestMember) {
    // web.log.2 is newer than web.log.1 (350 against 300) but stands later in the list, so the
    // head of that group cannot simply be the first member met.
    const std::vector<LogFileEntry> files{
        {"/var/log/app.log", 10, 500, true, false},      {"/var/log/other.log", 1, 450, false, false},
        {"/var/log/app.log.1", 9, 400, false, false},    {"/var/log/web.log.1", 3, 300, false, false},
        {"/var/log/app.log.2.gz", 8, 200, false, false}, {"/var/log/web.log.2", 2, 350, false, false},
        {"/var/log/lone.log.1", 5, 100, false, false},
    };
    // The groups follow the times of their heads here: 500, 450, 350, 100. The older members keep
    // their input order below the head.
    const std::vector<LogFileGroup> expected{
        {files[0], {files[2], files[4]}},  // the base file heads its group
        {files[1], {}},
        {files[5], {files[3]}},  // no base file: the newest member heads
        {files[6], {}},          // one rotated file without its base stands alone
    };
    EXPECT_EQ(group_rotated_files(files), expected);
    EXPECT_TRUE(group_rotated_files({}).empty());
}

}  // namespace
}  // namespace quorv::container
