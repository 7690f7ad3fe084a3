// The two listing parsers on their own: the `ls -lA` lines of every kind (epoch times, classic
// dates, links, devices, the header), the NUL-separated records of the find form, and the order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sftp/listing.hpp"
#include "sftp/listing_pieces.hpp"

namespace quorv::sftp {
namespace {

using namespace std::string_literals;

// An expected entry without its path, which expect_entries builds from the base and the name. The
// tests fill it with plain braces, so the order of the fields matters: swapping size and modified
// would still compile.
struct Expect {
    std::string name;
    bool dir;
    std::uint64_t size;
    // Whole seconds since the epoch. 0 is expected where the line gives no epoch time (a classic
    // date) and for a time before 1970.
    std::uint64_t modified;
    std::string permissions;
};

// Compares by position, so it checks the order of the listing as well as its content. The base
// must end with a slash, because it is put straight in front of each name.
void expect_entries(const std::vector<FileEntry>& got, const std::vector<Expect>& want,
                    const std::string& base) {
    // Fatal on purpose: the loop indexes got by want's length and would read past the end of a
    // shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].path, base + want[i].name);
        EXPECT_EQ(got[i].isDirectory, want[i].dir);
        EXPECT_EQ(got[i].size, want[i].size);
        EXPECT_EQ(got[i].modified, want[i].modified);
        EXPECT_EQ(got[i].permissions, want[i].permissions);
    }
}

TEST(ListingParse, LsLinesOfEveryKind) {
    // Thirteen lines give eight entries: the header, "." and "..", the unknown type "?" and the
    // line with too few fields are dropped. A run of spaces in a name comes back as one and the
    // carriage return goes, so "a  b\r" is "a b". The name is cut at " -> " even for the plain
    // file x. A device has "1, 3" where the size would be, so its size is 0.
    const std::string out =
        "total 24\n"
        "drwxr-xr-x  2 u g 4096 1700000000 Zeta\n"
        "-rw-r--r--  1 u g   12 1700000001 a  b\r\n"
        "lrwxrwxrwx  1 u g    4 1700000002 link -> target\n"
        "-rw-r--r--+ 1 u g    7 1700000003 x -> y\n"
        "crw-rw-rw-  1 root root 1, 3 Dec 17 16:18 null\n"
        "drwxr-xr-x  2 u g 4096 1700000004 .\n"
        "drwxr-xr-x  2 u g 4096 1700000004 ..\n"
        "-rw-r--r--  1 u g    1 Dec 17  2023 old file\n"
        "-rw-r--r-- 1 u g 5 Dec short7\n"
        "?rw-r--r--  1 u g    1 1700000005 unknown-type\n"
        "too few fields here\n"
        "drwxr-xr-x  2 u g 4096 1700000006 .hidden\n";
    expect_entries(parse_ls_listing(out, "/srv"),
                   {
                       {".hidden", true, 4096, 1700000006, "drwxr-xr-x"},
                       {"Zeta", true, 4096, 1700000000, "drwxr-xr-x"},
                       {"a b", false, 12, 1700000001, "-rw-r--r--"},
                       {"link", false, 4, 1700000002, "lrwxrwxrwx"},
                       {"null", false, 0, 0, "crw-rw-rw-"},
                       {"old file", false, 1, 0, "-rw-r--r--"},
                       {"short7", false, 5, 0, "-rw-r--r--"},
                       {"x", false, 7, 1700000003, "-rw-r--r--+"},
                   },
                   "/srv/");
}

TEST(ListingParse, BaseHasOneSlash) {
    const std::string line = "-rw-r--r-- 1 u g 1 1700000000 f\n";
    EXPECT_EQ(parse_ls_listing(line, "/srv/").at(0).path, "/srv/f");
    EXPECT_EQ(parse_ls_listing(line, "/srv").at(0).path, "/srv/f");
    // An empty base counts as the root, the same as "/".
    EXPECT_EQ(parse_ls_listing(line, "").at(0).path, "/f");
    EXPECT_EQ(parse_ls_listing(line, "/").at(0).path, "/f");
}

TEST(ListingParse, FindRecordsKeepEveryName) {
    // The s suffix keeps the NUL in each string; without it the text would end at the first one.
    // Unlike the ls form, names keep their double and trailing spaces, line feeds and " -> ". The
    // fraction of a second is dropped, so 1700000000.5 gives 1700000000.
    const std::string out =
        "drwxr-xr-x 4096 1700000000.5000000000 sub\0"s
        "-rw-r--r-- 3 1700000001.0000000000 two  spaces \0"s
        "-rw-r--r-- 3 1700000002.0 new\nline\0"s
        "lrwxrwxrwx 6 1700000003.0 a -> b\0"s
        "-rw-r--r-- 9 -5.0 before-epoch\0"s
        "srwxr-xr-x 0 1700000004.0 sock\0"s
        "-rw-r--r-- 1 1700000005.0 cut-short"s;  // no end: not taken
    expect_entries(parse_find_listing(out, "/h"),
                   {
                       {"sub", true, 4096, 1700000000, "drwxr-xr-x"},
                       {"a -> b", false, 6, 1700000003, "lrwxrwxrwx"},
                       {"before-epoch", false, 9, 0, "-rw-r--r--"},
                       {"new\nline", false, 3, 1700000002, "-rw-r--r--"},
                       {"sock", false, 0, 1700000004, "srwxr-xr-x"},
                       {"two  spaces ", false, 3, 1700000001, "-rw-r--r--"},
                   },
                   "/h/");
}

// A hostile host may print names no folder can hold: none of them becomes an entry whose path
// leaves the listed folder.
TEST(ListingParse, NamesWithSlashesOrDotsAreNoEntries) {
    const std::string find_out =
        "-rw-r--r-- 1 1.0 ../../../../x/evil\0"s
        "-rw-r--r-- 1 1.0 /etc/passwd\0"s
        "drwxr-xr-x 1 1.0 ..\0"s
        "drwxr-xr-x 1 1.0 .\0"s
        "-rw-r--r-- 1 1.0 sub/file\0"s
        "-rw-r--r-- 1 1.0 ..fine\0"s;
    // The slashes of the link's target don't count against it: the target is cut off first, which
    // leaves the name "ok".
    const std::string ls_out =
        "-rw-r--r-- 1 u g 1 1700000000 ../../../../x/evil\n"
        "-rw-r--r-- 1 u g 1 1700000000 a/b\n"
        "lrwxrwxrwx 1 u g 1 1700000000 ok -> ../../x\n"
        "-rw-r--r-- 1 u g 1 1700000000 ..fine\n";
    // These checks would also pass on empty lists, so the exact names are checked after the loop.
    for (const auto& entries : {parse_find_listing(find_out, "/h"), parse_ls_listing(ls_out, "/h")}) {
        for (const auto& e : entries) {
            EXPECT_EQ(e.name.find('/'), std::string::npos) << e.name;
            EXPECT_NE(e.name, "..");
            EXPECT_NE(e.name, ".");
            EXPECT_EQ(e.path, "/h/" + e.name);
        }
    }
    ASSERT_EQ(parse_find_listing(find_out, "/h").size(), 1u);
    EXPECT_EQ(parse_find_listing(find_out, "/h").at(0).name, "..fine");
    std::vector<std::string> names;
    for (const auto& e : parse_ls_listing(ls_out, "/h")) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"..fine", "ok"}));
}

TEST(ListingParse, FoldersFirstThenCaseBlindWithListingOrderKept) {
    // Plain byte order would put "B" before "a". Here "b" and "B" compare equal and stay as
    // listed, "b" first, as do "Dir" and "dir".
    const std::string out =
        "-rw-r--r-- 1 1.0 b\0"s
        "drwxr-xr-x 1 1.0 Dir\0"s
        "-rw-r--r-- 1 1.0 B\0"s
        "drwxr-xr-x 1 1.0 dir\0"s
        "-rw-r--r-- 1 1.0 a\0"s
        "-rw-r--r-- 1 1.0 ab\0"s;
    std::vector<std::string> names;
    for (const auto& e : parse_find_listing(out, "/")) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Dir", "dir", "a", "ab", "b", "B"}));
}

TEST(ListingParse, OutputFormsAreTold) {
    // The first line of the output names its form and is not an entry; the rest is read by that
    // form's rules.
    EXPECT_EQ(parse_listing_output("find\n-rw-r--r-- 1 1.0 f\0"s, "/")->size(), 1u);
    EXPECT_EQ(parse_listing_output("ls\ntotal 0\n-rw-r--r-- 1 u g 1 Jan 1 2020 f\n", "/")->at(0).modified,
              0u);
    EXPECT_FALSE(parse_listing_output("", "/"));
    EXPECT_FALSE(parse_listing_output("banner\n", "/"));
}

// The reader of a listing in pieces takes the output in any cut and finds what the whole-output
// parser finds (in the host's order), and refuses what it cannot take.
TEST(ListingParse, TheReaderInPiecesTakesAnyCut) {
    // An octal digit right after \0 would become part of the escape, so the text after each NUL
    // has to start with something else. The first output ends in a record without its NUL and the
    // second in a line without its line feed: the reader and the whole-output parser must treat
    // both alike.
    const std::vector<std::string> outputs{
        "find\n-rw-r--r-- 3 1700000002.0 new\nline\0drwxr-xr-x 4096 1.5 sub\0-rw-r--r-- 1 1.0 cut"s,
        "ls-epoch\ntotal 8\n-rw-r--r-- 1 u g 5 1700000000 a b\nlrwxrwxrwx 1 u g 1 1700000000 l -> t\n"
        "-rw-r--r-- 1 u g 7 1700000001 last-without-line-feed"s,
        "ls\ntotal 0\ncrw-rw-rw- 1 root root 1, 3 Jan  1  2020 null\n"s,
    };
    for (const auto& output : outputs) {
        SCOPED_TRACE(output);
        auto whole = parse_listing_output(output, "/h");
        ASSERT_TRUE(whole) << whole.message();
        // Small cuts split the form line too: with 2 the first piece of the last output is "ls"
        // without its line feed, and with 7 "ls-epoch" arrives as "ls-epoc" and "h". The last size
        // feeds everything at once.
        for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{7}, output.size()}) {
            // A reader carries an unfinished record from one piece to the next, so each cut needs
            // a new one.
            ListingReader reader("/h");
            std::vector<FileEntry> got;
            // substr shortens the last piece by itself when fewer than cut bytes are left.
            for (std::size_t at = 0; at < output.size(); at += cut)
                ASSERT_TRUE(reader.feed(std::string_view(output).substr(at, cut), got));
            ASSERT_TRUE(reader.finish(got));
            // The whole-output parser returns its entries sorted. Without this step the first
            // output would give the file "new\nline" before the folder "sub", and the comparison
            // by position would fail.
            sort_listing(got);
            ASSERT_EQ(got.size(), whole->size()) << "cut " << cut;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].name, (*whole)[i].name);
                EXPECT_EQ(got[i].path, (*whole)[i].path);
                EXPECT_EQ(got[i].size, (*whole)[i].size);
                EXPECT_EQ(got[i].modified, (*whole)[i].modified);
                EXPECT_EQ(got[i].permissions, (*whole)[i].permissions);
            }
        }
    }
    std::vector<FileEntry> none;
    // A complete but unknown first line is refused by feed at once; a first line that never came
    // can only be noticed by finish.
    EXPECT_EQ(ListingReader("/").feed("dir\n", none).message(),
              "Parse error: The folder listing came back in an unknown form");
    EXPECT_EQ(ListingReader("/").finish(none).message(),
              "Parse error: The folder listing came back incomplete");
    ListingReader endless("/");
    // One byte over the limit and without a closing NUL: feed must refuse it while the record is
    // still open, or a host that never ends a record could make the reader store without bound.
    const std::string record(kListingRecordLimit + 1, 'x');
    EXPECT_EQ(endless.feed("find\n" + record, none).message(),
              "Parse error: The folder listing holds a record longer than 65536 bytes");
    // Shared by the three failing calls, so this shows that none of them added an entry.
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace quorv::sftp
