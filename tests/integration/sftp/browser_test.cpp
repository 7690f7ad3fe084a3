// The browser operations against sshd as an unprivileged user: hostile names through every
// operation, the sentences of missing and forbidden paths, and the three listing forms (GNU find,
// an `ls` with epoch times, busybox's classic `ls`) chosen by the PATH of the session.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sftp/errors.hpp"
#include "sftp/file_ops.hpp"
#include "sftp/listing.hpp"
#include "sftp_fixture.hpp"

namespace quorv::sftp::test {
namespace {

namespace fs = std::filesystem;

class BrowserTest : public SftpPeerTest {
  protected:
    std::vector<FileEntry> list(const std::string& folder) {
        auto r = block(list_dir(handle_, folder));
        EXPECT_TRUE(r) << r.message();
        return r ? *r : std::vector<FileEntry>{};
    }
    std::string list_error(const std::string& folder) {
        auto r = block(list_dir(handle_, folder));
        EXPECT_FALSE(r);
        return r ? std::string() : r.message();
    }
    static const FileEntry* find(const std::vector<FileEntry>& entries, const std::string& name) {
        auto it =
            std::find_if(entries.begin(), entries.end(), [&](const FileEntry& e) { return e.name == name; });
        return it == entries.end() ? nullptr : &*it;
    }
    static std::string message(const Status& st) { return st ? std::string("(success)") : st.message(); }
};

const std::vector<std::string> kHostileNames{
    "it's", "double  spaces", "$x",   "back`quote", "new\nline",
    "-rf",  "a -> b",         ".dot", "tab\there",  "\\slash",
};

TEST_F(BrowserTest, HostileNamesThroughEveryOperation) {
    for (const auto& name : kHostileNames) {
        SCOPED_TRACE(name);
        const std::string file = scratch_ + "/" + name;
        const std::string dir = scratch_ + "/dir " + name;
        const std::string renamed = scratch_ + "/" + name + " renamed";
        ASSERT_TRUE(block(touch_file(handle_, file))) << name;
        ASSERT_TRUE(block(make_dir(handle_, dir)));
        EXPECT_TRUE(fs::is_regular_file(file));
        EXPECT_TRUE(fs::is_directory(dir));

        auto entries = list(scratch_);
        const FileEntry* f = find(entries, name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->path, file);
        EXPECT_FALSE(f->isDirectory);
        EXPECT_EQ(f->permissions.front(), '-');
        EXPECT_GT(f->modified, 1600000000u);
        const FileEntry* d = find(entries, "dir " + name);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->isDirectory);

        ASSERT_TRUE(block(rename_path(handle_, file, renamed)));
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(fs::exists(renamed));
        ASSERT_TRUE(block(delete_path(handle_, renamed)));
        ASSERT_TRUE(block(delete_path(handle_, dir)));
        EXPECT_FALSE(fs::exists(renamed));
        EXPECT_FALSE(fs::exists(dir));
    }
    // Nothing was created beside or instead of the names.
    EXPECT_TRUE(list(scratch_).empty());
}

// A relative path that starts with "-" reaches every command as a path, never as options.
TEST_F(BrowserTest, RelativePathStartingWithADashIsAPath) {
    const std::string name = "-rf " + fs::path(scratch_).filename().string();
    const std::string local = fs::path(scratch_).parent_path() / name;
    ASSERT_TRUE(block(make_dir(handle_, name)));
    EXPECT_TRUE(fs::is_directory(local));
    ASSERT_TRUE(block(touch_file(handle_, name + "/-n")));
    auto entries = list(name);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "-n");
    EXPECT_EQ(entries[0].path, name + "/-n");
    EXPECT_TRUE(block(delete_path(handle_, name)));
    EXPECT_FALSE(fs::exists(local));
}

TEST_F(BrowserTest, FailuresAreSentencesNamingThePath) {
    const std::string locked = scratch_ + "/locked";
    const std::string missing = scratch_ + "/missing";
    sh("mkdir '" + locked + "' && touch '" + locked + "/inside' && touch '" + scratch_ +
       "/file' && chmod 000 '" + locked + "'");
    const std::string readonly = scratch_ + "/readonly";
    sh("mkdir '" + readonly + "' && touch '" + readonly + "/kept' && chmod 555 '" + readonly + "'");

    EXPECT_EQ(list_error(locked), "Permission denied: " + locked);
    EXPECT_EQ(list_error(missing), "Path not found: " + missing);
    EXPECT_EQ(list_error(scratch_ + "/file"), "Parse error: Not a directory");

    EXPECT_EQ(message(block(delete_path(handle_, missing))), "Path not found: " + missing);
    EXPECT_EQ(message(block(delete_path(handle_, readonly + "/kept"))),
              "Permission denied: " + readonly + "/kept");
    EXPECT_TRUE(fs::exists(readonly + "/kept"));
    EXPECT_EQ(message(block(rename_path(handle_, missing, scratch_ + "/x"))), "Path not found: " + missing);
    EXPECT_EQ(message(block(rename_path(handle_, readonly + "/kept", readonly + "/other"))),
              "Permission denied: " + readonly + "/kept");
    EXPECT_EQ(message(block(make_dir(handle_, readonly + "/new"))),
              "Permission denied: " + readonly + "/new");
    EXPECT_EQ(message(block(touch_file(handle_, missing + "/new"))), "Path not found: " + missing + "/new");
    EXPECT_EQ(message(block(touch_file(handle_, readonly + "/new"))),
              "Permission denied: " + readonly + "/new");
    EXPECT_FALSE(fs::exists(readonly + "/new"));
    sh("chmod 755 '" + locked + "' '" + readonly + "'");
}

// Nothing is overwritten by a rename or moved into a folder of the new name; a new folder over an
// existing name is refused.
TEST_F(BrowserTest, RenameAndNewFolderRefuseTakenNames) {
    sh("cd '" + scratch_ + "' && echo old > a && echo keep > b && mkdir d");
    EXPECT_EQ(message(block(rename_path(handle_, scratch_ + "/a", scratch_ + "/b"))),
              "Parse error: " + scratch_ + "/b exists already");
    EXPECT_EQ(file_content(scratch_ + "/b"), "keep\n");
    EXPECT_EQ(message(block(rename_path(handle_, scratch_ + "/a", scratch_ + "/d"))),
              "Parse error: " + scratch_ + "/d exists already");
    EXPECT_TRUE(fs::exists(scratch_ + "/a"));
    EXPECT_FALSE(fs::exists(scratch_ + "/d/a"));
    EXPECT_EQ(message(block(make_dir(handle_, scratch_ + "/b"))),
              "Parse error: " + scratch_ + "/b exists already");
    EXPECT_TRUE(block(make_dir(handle_, scratch_ + "/p/q/r")));
    EXPECT_TRUE(fs::is_directory(scratch_ + "/p/q/r"));
    // A link is deleted itself, not what it points to.
    sh("ln -s '" + scratch_ + "/d' '" + scratch_ + "/link'");
    EXPECT_TRUE(block(delete_path(handle_, scratch_ + "/link")));
    EXPECT_TRUE(fs::is_directory(scratch_ + "/d"));
}

struct Form {
    const char* label;
    std::vector<std::string> applets;             // busybox links
    std::map<std::string, std::string> programs;  // other links
    bool times;                                   // entries carry their modification time
};

// The same folder through GNU find, a GNU ls with epoch times (busybox find has no -printf), and
// busybox ls; each entry comes once, a link is a link, and the times are there where the form has
// them.
TEST_F(BrowserTest, ListingFormsOfDifferentHosts) {
    const std::string folder = scratch_ + "/listed";
    sh("mkdir -p '" + folder + "/sub' && cd '" + folder +
       "' && printf 12345 > 'one file' && ln -s sub tosub && " +
       "touch .dot && touch -d @1600000000 'one file'");
    const std::vector<Form> forms{
        {"find", {}, {}, true},
        {"ls-epoch", {"find", "mkdir", "cat"}, {{"ls", "/usr/bin/ls"}}, true},
        {"busybox", {"find", "ls", "mkdir", "cat"}, {}, false},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.label);
        if (!form.applets.empty() || !form.programs.empty())
            use_path(tool_dir(std::string("bin-") + form.label, form.applets, form.programs));
        auto entries = list(folder);
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        EXPECT_EQ(names, (std::vector<std::string>{"sub", ".dot", "one file", "tosub"}));
        if (entries.size() != 4) continue;
        EXPECT_TRUE(entries[0].isDirectory);
        EXPECT_EQ(entries[2].size, 5u);
        EXPECT_EQ(entries[2].modified, form.times ? 1600000000u : 0u);
        EXPECT_EQ(entries[3].permissions.front(), 'l');
        EXPECT_FALSE(entries[3].isDirectory);
        EXPECT_EQ(entries[3].path, folder + "/tosub");
        EXPECT_EQ(list_error(folder + "/missing"), "Path not found: " + folder + "/missing");
    }
}

}  // namespace
}  // namespace quorv::sftp::test
