// Reading remote text files for the editor against sshd: the 5 MiB boundary, empty, missing,
// unreadable and non-UTF-8 files, hostile names, and the size probe of hosts whose `stat` is
// busybox's or takes the BSD options.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "sftp/errors.hpp"
#include "sftp/text_files.hpp"
#include "sftp_fixture.hpp"

namespace quorv::sftp::test {
namespace {

class TextFilesTest : public SftpPeerTest {
  protected:
    Result<std::string> read(const std::string& path) { return block(read_file(handle_, path)); }
    std::string read_error(const std::string& path) {
        auto r = read(path);
        EXPECT_FALSE(r) << path;
        return r ? std::string("(read)") : r.message();
    }
};

TEST_F(TextFilesTest, FiveMebibytesIsTheLimit) {
    const std::string at_limit = scratch_ + "/at-limit";
    const std::string over = scratch_ + "/over";
    put_file(at_limit, std::string(kReadLimit - 1, 'a') + "\n");
    put_file(over, std::string(kReadLimit + 1, 'b'));
    auto text = read(at_limit);
    ASSERT_TRUE(text) << text.message();
    EXPECT_EQ(text->size(), kReadLimit);
    EXPECT_EQ(text->back(), '\n');
    EXPECT_EQ(read_error(over), "Parse error: File too large to edit (5.0 MB, max 5 MB)");
}

TEST_F(TextFilesTest, ContentComesBackByteForByte) {
    const std::vector<std::pair<std::string, std::string>> files{
        {"empty", ""},
        {"bom", "\xef\xbb\xbfwith a byte order mark\r\n"},
        {"it's $x `q`", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n"},
        {"-rf", "dash\n"},
        {"new\nline", "no newline at the end"},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        put_file(scratch_ + "/" + name, content);
        auto text = read(scratch_ + "/" + name);
        ASSERT_TRUE(text) << text.message();
        EXPECT_EQ(*text, content);
    }
}

TEST_F(TextFilesTest, UnreadableMissingAndBinaryFilesFail) {
    put_file(scratch_ + "/secret", "hidden\n", 0000);
    put_file(scratch_ + "/binary", std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10));
    EXPECT_EQ(read_error(scratch_ + "/secret"), "Permission denied: " + scratch_ + "/secret");
    EXPECT_EQ(read_error(scratch_ + "/missing"), "Path not found: " + scratch_ + "/missing");
    EXPECT_EQ(read_error(scratch_ + "/binary"), "Parse error: File is not valid UTF-8 text");
    sh("mkdir '" + scratch_ + "/folder'");
    const auto folder = read_error(scratch_ + "/folder");
    EXPECT_TRUE(folder.starts_with("Parse error: ")) << folder;
}

// busybox's stat takes the GNU options; a stub stands for a BSD stat, which refuses -c and prints
// the size (with leading blanks) for -f %z.
TEST_F(TextFilesTest, SizeProbeOfOtherHosts) {
    put_file(scratch_ + "/note", "12345\n");
    const std::string busybox = tool_dir("bin-busybox", {"stat", "base64"});
    const std::string bsd = tool_dir("bin-bsd", {"base64", "wc"});
    put_file(bsd + "/stat",
             "#!/bin/sh\n"
             "[ \"$1\" = -f ] || { echo 'stat: illegal option -- c' >&2; exit 1; }\n"
             "[ \"$2\" = %z ] && [ \"$3\" = -- ] || exit 1\n"
             "[ -e \"$4\" ] || { echo \"stat: $4: stat: No such file or directory\" >&2; exit 1; }\n"
             "printf '   %s\\n' \"$(wc -c < \"$4\")\"\n",
             0755);
    for (const auto& dir : {busybox, bsd}) {
        SCOPED_TRACE(dir);
        use_path(dir);
        auto text = read(scratch_ + "/note");
        ASSERT_TRUE(text) << text.message();
        EXPECT_EQ(*text, "12345\n");
        EXPECT_EQ(read_error(scratch_ + "/gone"), "Path not found: " + scratch_ + "/gone");
    }
}

}  // namespace
}  // namespace quorv::sftp::test

namespace quorv::sftp::test {
namespace {

class TextSaveTest : public TextFilesTest {
  protected:
    std::string write_error(const std::string& path, const std::string& content) {
        auto st = block(write_file(handle_, path, content));
        EXPECT_FALSE(st) << path;
        return st ? std::string("(written)") : st.message();
    }
};

TEST_F(TextSaveTest, SavedTextReadsBackTheSame) {
    std::string split_character(49151, 'x');
    split_character += "\xe2\x82\xac tail";  // the euro sign straddles the first piece's end
    const std::vector<std::pair<std::string, std::string>> saves{
        {"piece", std::string(49152, 'p')},
        {"piece and one", std::string(49153, 'q')},
        {"split", split_character},
        {"it's $x `q`", "caf\xc3\xa9\n"},
        {"empty", ""},
    };
    for (const auto& [name, content] : saves) {
        SCOPED_TRACE(name);
        const std::string path = scratch_ + "/" + name;
        auto st = block(write_file(handle_, path, content));
        ASSERT_TRUE(st) << st.message();
        EXPECT_EQ(file_content(path), content);
        auto back = read(path);
        ASSERT_TRUE(back) << back.message();
        EXPECT_EQ(*back, content);
    }
    // Saving over an existing file replaces its content and leaves no other file behind.
    put_file(scratch_ + "/existing", "old old old\n");
    ASSERT_TRUE(block(write_file(handle_, scratch_ + "/existing", "new\n")));
    EXPECT_EQ(file_content(scratch_ + "/existing"), "new\n");
    EXPECT_EQ(sh("cd '" + scratch_ + "' && ls -A | wc -l"), std::to_string(saves.size() + 1) + "\n");
}

TEST_F(TextSaveTest, FailedSavesLeaveTheOldFile) {
    const std::string readonly = scratch_ + "/readonly";
    sh("mkdir '" + readonly + "' && echo kept > '" + readonly + "/note' && chmod 555 '" + readonly + "'");
    EXPECT_EQ(write_error(readonly + "/note", "changed\n"), "Permission denied: " + readonly + "/note");
    EXPECT_EQ(file_content(readonly + "/note"), "kept\n");
    EXPECT_EQ(write_error(readonly + "/new", "x"), "Permission denied: " + readonly + "/new");
    EXPECT_EQ(sh("ls -A '" + readonly + "'"), "note\n");
    // Below a folder that does not exist nothing is written, an empty text included.
    EXPECT_EQ(write_error(scratch_ + "/missing/file", "x"), "Path not found: " + scratch_ + "/missing/file");
    EXPECT_EQ(write_error(scratch_ + "/missing/empty", ""), "Path not found: " + scratch_ + "/missing/empty");
    sh("chmod 755 '" + readonly + "'");
    // A text larger than the editor opens is refused before anything is sent.
    put_file(scratch_ + "/big", "old\n");
    EXPECT_EQ(write_error(scratch_ + "/big", std::string(kReadLimit + 1, 'b')),
              "Parse error: File too large to edit (5.0 MB, max 5 MB)");
    EXPECT_EQ(file_content(scratch_ + "/big"), "old\n");
    // The refusals leave the connection as it was: the next save goes through.
    auto saved = block(write_file(handle_, scratch_ + "/big", "new\n"));
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(file_content(scratch_ + "/big"), "new\n");
}

}  // namespace
}  // namespace quorv::sftp::test
