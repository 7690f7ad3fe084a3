/*
 * Checks how a log is cut, masked and turned into a problem report, and how the folder with that
 * report is opened for the user. The masking tests pass a text, a home folder and private values
 * to redact_report_text and compare whole strings, so a change to one masking step also shows in
 * rows meant for another. The log tests build their input around kLogTailBytes and the limits on
 * problem lines. The prepare and reveal tests work in a temporary home, and the last of them puts
 * a script in the place of xdg-open that records the state it was started in.
 */
#include "report/report.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_home.hpp"

namespace quorv::report {
namespace {

// One row of a masking table. Each entry of `values` pairs a text to hide with the label that
// replaces it in brackets, so {"db-1", "host"} turns "db-1" into "[host]". An empty `home` means
// that no home folder is given.
struct MaskCase {
    const char* name;
    std::string input;
    std::vector<Private> values;
    std::optional<std::string> home;
    std::string expected;
};

TEST(Redact, Table) {
    // A value needs a word boundary only on a side where it has a word character: "db-1" is left
    // alone inside "db-10", while ".corp.local" is found right after the "x" of "x.corp.local".
    // Colons alone do not make an address either, so the clock time and the module path stay while
    // "fe80::1" goes.
    const MaskCase cases[] = {
        {"short value kept", "user jo logged in", {{" jo ", "user"}}, {}, "user jo logged in"},
        {"whole word only", "on db-1. and db-10", {{"db-1", "host"}}, {}, "on [host]. and db-10"},
        {"punctuation start has no boundary", "x.corp.local", {{".corp.local", "domain"}}, {}, "x[domain]"},
        {"case folded", "Alice ALICE alice", {{"alice", "user"}}, {}, "[user] [user] [user]"},
        {"longer value first",
         "prod-db-main and prod-db",
         {{"prod-db", "a"}, {"prod-db-main", "b"}},
         {},
         "[b] and [a]"},
        {"unicode word boundary", "Jörg jörgen", {{"JÖRG", "user"}}, {}, "[user] jörgen"},
        {"home in four forms",
         R"(C:\Users\x\a C:/Users/x/b C:\\Users\\x\\c)",
         {},
         std::string(R"(C:\Users\x)"),
         "~\\a ~/b ~\\\\c"},
        {"short home ignored", "/h/x", {}, std::string("/h"), "/h/x"},
        {"email", "mail bob.s+q@mail.example.org now", {}, {}, "mail [user]@[host] now"},
        {"ipv4 unchecked", "to 999.1.1.1 and 10.0.0.12:22", {}, {}, "to [ip] and [ip]:22"},
        {"clock time stays", "at 12:34:56 ok", {}, {}, "at 12:34:56 ok"},
        {"ipv6 alone", "peer fe80::1 up", {}, {}, "peer [ip] up"},
        {"bare double colon stays", "a :: b", {}, {}, "a :: b"},
        {"module path stays", "quorv_lib::vault::manager", {}, {}, "quorv_lib::vault::manager"},
        {"hardware address", "mac 00:1a:2b:3c:4d:5e seen", {}, {}, "mac [ip] seen"},
        {"user masked before email", "alice@example.com", {{"alice", "user"}}, {}, "[user]@example.com"},
        {"dollar in label kept literally", "secret token", {{"token", "$1"}}, {}, "secret [$1]"},
    };
    for (const auto& c : cases) {
        // The row's name goes into the failure text, and EXPECT rather than ASSERT lets the rows
        // after a failing one still run.
        EXPECT_EQ(redact_report_text(c.input, c.home, c.values), c.expected) << c.name;
    }
}

// Inputs in other scripts, with combining marks, format characters and non-ASCII digits; the
// expected texts are what the masking gave before it moved to RE2, and must stay so.
TEST(Redact, NonAsciiTextIsMaskedAsBefore) {
    // Many expected texts are spelled as UTF-8 bytes. Some are split into two literals because a
    // \x escape takes in all hex digits that follow: without the split, the "a" of "alice" would
    // become part of the byte before it.
    const MaskCase cases[] = {
        {"accented e-mail",
         "kontakt: jürgen.müller@bücher.de fertig",
         {},
         {},
         "kontakt: [user]@[host] fertig"},
        {"combining marks in e-mail", "e\u0301mile@exa\u0301mple.com ok", {}, {}, "[user]@[host] ok"},
        {"cjk e-mail",
         "联系张三@例子.中国，谢谢",
         {},
         {},
         "[user]@[host]\xef\xbc\x8c\xe8\xb0\xa2\xe8\xb0\xa2"},
        {"emoji around e-mail", "😀bob@example.com😀", {}, {}, "\xf0\x9f\x98\x80[user]@[host]\xf0\x9f\x98\x80"},
        {"connector punctuation in e-mail", "a‿b@c.d x", {}, {}, "[user]@[host] x"},
        {"circled letter before e-mail", "Ⓐbob@x.org", {}, {}, "[user]@[host]"},
        {"word boundary on non-ascii letter",
         "Ørstedx Ørsted, ørsted.",
         {{"Ørsted", "org"}},
         {},
         "\xc3\x98rstedx [org], [org]."},
        {"combining mark after value", "Jose\u0301 Jose", {{"Jose", "user"}}, {}, "Jose\xcc\x81 [user]"},
        {"combining mark before value", "a\u0301lice alice", {{"lice", "x"}}, {}, "a\xcc\x81lice alice"},
        {"zero width joiner before value",
         "x\u200Dalice \u200Dalice",
         {{"alice", "user"}},
         {},
         "x\xe2\x80\x8d"
         "alice \xe2\x80\x8d[user]"},
        {"soft hyphen around value",
         "\u00ADalice\u00AD",
         {{"alice", "user"}},
         {},
         "\xc2\xad"
         "alice\xc2\xad"},
        {"circled letter before value",
         "Ⓐabc abc",
         {{"abc", "v"}},
         {},
         "\xe2\x92\xb6"
         "abc [v]"},
        {"arabic-indic digits", "from ١٢٣.١.١.١ on", {}, {}, "from [ip] on"},
        {"fullwidth digits", "host １２３.４.５.６ up", {}, {}, "host [ip] up"},
        {"devanagari digits", "ip ३.४.५.६", {}, {}, "ip [ip]"},
        {"ipv4 after accented letter",
         "é10.0.0.1 「10.0.0.2」",
         {},
         {},
         "\xc3\xa9"
         "10.0.0.1 \xe3\x80\x8c[ip]\xe3\x80\x8d"},
        {"ipv4 before accented letter", "10.0.0.1é 10.0.0.2—", {}, {}, "10.0.0.1\xc3\xa9 [ip]\xe2\x80\x94"},
        {"ipv6 after non-ascii letter",
         "ü fe80::1 üfe80::2 fe80::3ü",
         {},
         {},
         "\xc3\xbc [ip] \xc3\xbc"
         "fe80::2 fe80::3\xc3\xbc"},
        {"ipv6 after cjk",
         "地址fe80::1 。fe80::2",
         {},
         {},
         "\xe5\x9c\xb0\xe5\x9d\x80"
         "fe80::1 \xe3\x80\x82[ip]"},
        {"case folding umlaut", "ärger ÄRGER Ärger", {{"ÄRGER", "w"}}, {}, "[w] [w] [w]"},
        {"case folding greek", "ΣΟΦΊΑ σοφία Σοφία", {{"σοφία", "name"}}, {}, "[name] [name] [name]"},
        {"final sigma", "ΟΔΟΣ οδος οδοσ", {{"οδος", "s"}}, {}, "[s] [s] [s]"},
        {"dotted capital i",
         "İSTANBUL ISTANBUL istanbul",
         {{"istanbul", "city"}},
         {},
         "\xc4\xb0STANBUL [city] [city]"},
        {"kelvin sign", "\u212AELVIN kelvin", {{"kelvin", "k"}}, {}, "[k] [k]"},
        {"long s", "ſam sam", {{"sam", "n"}}, {}, "[n] [n]"},
        {"non-ascii home", "/HOME/JÖRG/x and /home/jörg/y", {}, std::string("/home/jörg"), "~/x and ~/y"},
        {"non-ascii value with punctuation end", "über-. über-x", {{"über-", "p"}}, {}, "[p]. [p]x"},
        {"value of non-ascii punctuation only", "«»« x «»«", {{"«»«", "q"}}, {}, "[q] x [q]"},
        {"thai letters", "สวัสดี@ตัวอย่าง.ไทย ok", {}, {}, "[user]@[host] ok"},
        {"hangul value",
         "김철수님 김철수 님",
         {{"김철수", "user"}},
         {},
         "\xea\xb9\x80\xec\xb2\xa0\xec\x88\x98\xeb\x8b\x98 [user] \xeb\x8b\x98"},
        {"mixed script value", "Ivan Иван ИВАН иван", {{"иван", "u"}}, {}, "Ivan [u] [u] [u]"},
        {"roman numeral letters", "Ⅻbob@x.io", {}, {}, "[user]@[host]"},
        {"nbsp around ip", "\u00A010.1.2.3\u00A0", {}, {}, "\xc2\xa0[ip]\xc2\xa0"},
        {"value after digit",
         "2alice 二alice",
         {{"alice", "u"}},
         {},
         "2alice \xe4\xba\x8c"
         "alice"},
        {"superscript digit", "¹10.0.0.1 10.0.0.1²", {}, {}, "\xc2\xb9[ip] [ip]\xc2\xb2"},
        {"replacement character",
         "\xEF\xBF\xBD"
         "bob@x.io",
         {},
         {},
         "\xef\xbf\xbd[user]@[host]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redact_report_text(c.input, c.home, c.values), c.expected) << c.name;
    }
}

// The one difference: case folding is simple (one character for one), so "ß" no longer stands
// for "ss"; it still matches its capital "ẞ".
TEST(Redact, CaseFoldingIsCharacterForCharacter) {
    EXPECT_EQ(redact_report_text("STRASSE strasse Straße STRAẞE", std::nullopt, {{"straße", "street"}}),
              "STRASSE strasse [street] [street]");
}

TEST(Redact, ALongLineOfWordCharactersTakesLinearTime) {
    // Before, the e-mail pass backtracked over such a run: 4 s for 10 KB, 42 s for 40 KB.
    std::string line;
    // The loop below adds 27 bytes at a time and stops at kLogTailBytes - 6 at the latest. The 30
    // bytes of the ending bring that to kLogTailBytes + 24 at most, so the reserved room is
    // enough.
    line.reserve(kLogTailBytes + 64);
    while (line.size() < kLogTailBytes - 32) line += "abcdefghij0123456789_äöü";
    // The ending gives the e-mail and address steps something to find after the long run, which
    // shows that the whole line was worked through and not given up on.
    line += " mail bob@example.org 10.0.0.1";
    // The steady clock is used because a change of the wall clock during the run would falsify the
    // measured time.
    const auto started = std::chrono::steady_clock::now();
    std::string masked = redact_report_text(line, std::string("/home/someone"), {{"someone", "user"}});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(masked.ends_with(" mail [user]@[host] [ip]")) << masked.substr(masked.size() - 64);
    // A run of dots and word characters without an at sign, and one with many at signs.
    for (const std::string& filler :
         {std::string(kLogTailBytes, 'a'), std::string(kLogTailBytes / 2, '.') + "@", [] {
              // Repeats "a@b." so that there is a new at sign every four bytes, each one a fresh
              // start for the e-mail step.
              std::string s;
              while (s.size() < kLogTailBytes) s += "a@b.";
              return s;
          }()}) {
        // Each filler is timed on its own. In the run of "a" the value "aaa" occurs at nearly
        // every offset but never as a whole word, so the search for values is put under load as
        // well.
        const auto t0 = std::chrono::steady_clock::now();
        (void)redact_report_text(filler, std::nullopt, {{"aaa", "x"}});
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    }
}

TEST(KeepLogTail, SmallLogIsKeptWhole) {
    std::string log = "first line\nsecond\n";
    EXPECT_EQ(keep_log_tail(log), log);
}

TEST(KeepLogTail, LongLogLosesThePartialFirstLine) {
    // The text is 11 bytes longer than the limit, so the cut falls among the "a"s. What is left of
    // that line is dropped up to its line feed, and only the complete last line remains.
    std::string log(kLogTailBytes, 'a');
    log += "\nlast line\n";
    EXPECT_EQ(keep_log_tail(log), "last line\n");
}

TEST(KeepLogTail, WithoutALineFeedTheCutMovesToACharacterBoundary) {
    std::string log;
    // There is no line feed to move on to here, so the cut may only skip the rest of a split
    // character. A result one byte under the limit means that a single left-over byte was skipped.
    for (std::size_t i = 0; i < 136'534; ++i) log += "\xE2\x82\xAC";  // €, three bytes: 409,602 in all
    auto kept = keep_log_tail(log);
    EXPECT_EQ(kept.size(), kLogTailBytes - 1);  // the cut fell after the first byte of a €
    EXPECT_EQ(kept.substr(0, 3), "\xE2\x82\xAC");
}

TEST(Problems, LatestFifteenOldestFirstCutTo400Characters) {
    std::string log;
    for (int i = 0; i < 20; ++i) log += "2024 WARN line " + std::to_string(i) + "\r\n";
    // The error line has 511 characters, 11 before the run of "e", and so has to be cut to 400.
    log += "2024 INFO quiet\n2024 ERROR " + std::string(500, 'e') + "\n";
    auto problems = collect_problems(log);
    ASSERT_EQ(problems.size(), 15u);
    EXPECT_EQ(problems.front(), "2024 WARN line 6");
    EXPECT_EQ(problems[13], "2024 WARN line 19");
    EXPECT_EQ(problems.back().size(), 400u);
}

TEST(LastLines, Table) {
    // The line feeds at the end do not count as lines: asking for two gives "b\nc" and not "c"
    // with an empty line. Asking for more lines than there are gives them all.
    const std::string text = "a\nb\nc\n\n";
    // The span only points into `text`, which therefore has to outlive it.
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(last_lines(bytes, 2), "b\nc");
    EXPECT_EQ(last_lines(bytes, 5), "a\nb\nc");
    EXPECT_EQ(last_lines(bytes, 0), "");
    // A lone 0xFF is not valid UTF-8 and must come back as the replacement character U+FFFD, so
    // that the result is valid text.
    const std::string bad = "ok\n\xFF";
    EXPECT_EQ(last_lines({reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()}, 1), "\xEF\xBF\xBD");
}

TEST(PrepareReport, WritesTheMaskedLogAndAnswersWithIt) {
    test::TempHome home;
    ::setenv("USER", "carol", 1);
    ::unsetenv("USERNAME");
    test::write_file(home.data_dir() / "logs" / "quorv.log",
                     "2024 INFO start for carol\n2024 WARN host db.internal at 10.1.2.3 refused\n");
    // Only the host is passed in as a private value. The user name "carol" has to come from the
    // environment set above, and the address from the general patterns.
    auto report = prepare_report(home.data_dir(), {{"db.internal", "host"}});
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(report->log, "2024 INFO start for [user]\n2024 WARN host [host] at [ip] refused\n");
    // The file on disk and the returned text must be the same, so that what the user is shown is
    // what the file holds.
    EXPECT_EQ(test::read_file(home.data_dir() / "logs" / "quorv-report.log"), report->log);
    // The problem lines have to be masked like the log, or the names hidden there would come out
    // here.
    EXPECT_EQ(report->problems, std::vector<std::string>{"2024 WARN host [host] at [ip] refused"});
    EXPECT_EQ(report->version, "0.8.7");
    EXPECT_FALSE(report->desktop.has_value());
    EXPECT_EQ(to_json(*report).substr(0, 9), "{\"path\":\"");
}

// A missing log is not an error: the call succeeds with empty contents and still writes the report
// file.
TEST(PrepareReport, WithoutALogTheReportIsEmpty) {
    test::TempHome home;
    auto report = prepare_report(home.data_dir(), {});
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->log, "");
    EXPECT_TRUE(report->problems.empty());
    EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "logs" / "quorv-report.log"));
}

TEST(RevealReport, RefusesWhenNoReportWasWritten) {
    test::TempHome home;
    // The temporary home is new and nothing has prepared a report in it, so there is no file to
    // reveal.
    EXPECT_FALSE(reveal_problem_report(home.data_dir()).ok());
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, since the pointer from getenv may no longer
        // be valid after the variable changes.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A copy would put the old value back a second time, possibly over a value set in between.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    // Empty means that the variable was not set, which is different from set to an empty text: the
    // destructor then removes it.
    std::optional<std::string> old_;
};

TEST(RevealReport, WithoutAFileManagerOnTheBusTheFolderGoesToXdgOpenStartedClean) {
    namespace fs = std::filesystem;
    test::TempHome home;
    const fs::path logs = home.data_dir() / "logs";
    fs::create_directories(logs);
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    std::ofstream(logs / kReportFileName) << "report\n";
    // What a careless start would hand on: a descriptor without close-on-exec, an ignored signal.
    const int ours = ::open("/dev/null", O_RDONLY);
    // Numbers 0 to 2 are the standard streams, which a child may rightly have open, so the
    // descriptor must lie above them to prove anything.
    ASSERT_GT(ours, 2);
    // An ignored signal stays ignored across exec, unlike one with a handler, so the child would
    // inherit this unless it is reset.
    const sighandler_t old_usr2 = ::signal(SIGUSR2, SIG_IGN);
    // A stand-in for xdg-open that writes down how it was started; the C library's own two internal
    // signals (32 and 33) are left out of the ignored set.
    const fs::path bin = home.data_dir() / "bin";
    fs::create_directories(bin);
    const fs::path seen = home.data_dir() / "seen";
    {
        // The inner block closes the script before it is started: Linux refuses to execute a file
        // that is still open for writing. The script writes five lines, and the reads further down
        // must follow the same order.
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\n"
               << "{ echo \"$1\"; echo \"$$ $(ps -o pgid= -p $$ | tr -d ' ')\"; grep '^SigBlk:' "
                  "/proc/self/status\n"
               << "  echo \"ignored $(( 0x$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status) & "
                  "~0x180000000 ))\"\n"
               << "  if [ -e /proc/$$/fd/" << ours << " ]; then echo ours; else echo none; fi; } > '"
               << seen.string() << "'\n";
    }
    // A file made by ofstream has no execute permission, and without it the script could not be
    // started from PATH.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    Status revealed = ok_status();
    {
        // The folder with the script comes first so that it is found before a real xdg-open. The
        // system folders stay because the script itself needs ps, tr, grep and sed.
        ScopedVariable path("PATH", bin.string() + ":/usr/bin:/bin");
        // The address names a socket that does not exist, so no file manager can be reached over
        // the bus and the call has to fall back to xdg-open.
        ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.data_dir() / "no-bus").string());
        revealed = reveal_problem_report(home.data_dir());
    }
    ::signal(SIGUSR2, old_usr2);
    ::close(ours);
    ASSERT_TRUE(revealed.ok()) << revealed.error().message;
    // The file is read without any waiting, so the test counts on the script being done when the
    // call returns.
    std::ifstream in(seen);
    std::string folder, ids, blocked, ignored, descriptor;
    std::getline(in, folder);
    std::getline(in, ids);
    std::getline(in, blocked);
    std::getline(in, ignored);
    std::getline(in, descriptor);
    EXPECT_EQ(folder, fs::absolute(logs).string());
    // The second line holds the script's process number and its process group. Equal numbers mean
    // that it leads a group of its own, apart from the group of the test.
    const std::string pid = ids.substr(0, ids.find(' '));
    EXPECT_EQ(ids, pid + " " + pid);
    EXPECT_EQ(blocked, "SigBlk:\t0000000000000000");
    // Signal n is bit n - 1 of the mask. Had SIGUSR2, number 12 on x86 Linux, been handed on as
    // ignored, this line would read "ignored 2048".
    EXPECT_EQ(ignored, "ignored 0");
    EXPECT_EQ(descriptor, "none");
}

}  // namespace
}  // namespace quorv::report
