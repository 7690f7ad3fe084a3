// The project archive read back with libarchive: a gzip stream holding a tar of the regular files
// under their relative names with their sizes, modes and modification times; the tool folders left
// out at any depth, a file of such a name kept, links of every kind skipped; an unreadable folder's
// sentence.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "ansible/archive.hpp"
#include "support/temp_home.hpp"

namespace quorv::ansible {
namespace {

namespace fs = std::filesystem;

// What is kept of one archive member; its name is the key of the map that `read_back` returns.
struct Entry {
    std::string text;
    int mode = 0;
    long mtime = 0;
};

// Unpacks the archive from memory into a map sorted by name. A name stored twice would leave one
// entry, so the packer's own file count is checked separately.
std::map<std::string, Entry> read_back(const std::string& bytes, std::string* filter = nullptr) {
    std::map<std::string, Entry> out;
    archive* a = archive_read_new();
    // Accepts any compression, so the test can check the filter by name instead of failing to open
    // the archive.
    archive_read_support_filter_all(a);
    archive_read_support_format_tar(a);
    EXPECT_EQ(archive_read_open_memory(a, bytes.data(), bytes.size()), ARCHIVE_OK);
    // Known only once the archive is open, and copied into the string before the reader that owns
    // the text is freed.
    if (filter != nullptr) *filter = archive_filter_name(a, 0);
    archive_entry* entry = nullptr;
    // Stops at the end or at the first header that does not read cleanly; a broken archive then
    // shows up as missing names.
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        Entry e;
        EXPECT_EQ(archive_entry_filetype(entry), AE_IFREG);
        e.mode = archive_entry_perm(entry);
        e.mtime = archive_entry_mtime(entry);
        const auto size = static_cast<std::size_t>(archive_entry_size(entry));
        e.text.resize(size);
        // The buffer has the size the header promises, so a member with less data fails the
        // comparison.
        EXPECT_EQ(archive_read_data(a, e.text.data(), size), static_cast<la_ssize_t>(size));
        out[archive_entry_pathname(entry)] = e;
    }
    archive_read_free(a);
    return out;
}

void put_file(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TEST(ProjectArchive, HoldsTheRegularFilesAndSkipsToolFoldersAndLinks) {
    test::TempHome home;
    const fs::path p = home.root() / "project";
    put_file(p / "site.yml", "- hosts: all\n");
    put_file(p / "inventory.ini", "[all]\n");
    put_file(p / "src" / "a.txt", "a");
    put_file(p / "src" / "b.sh", "#!/bin/sh\n");
    // Owner rwx (0700) plus group read (0040) gives the 0740 expected below.
    fs::permissions(p / "src" / "b.sh", fs::perms::owner_all | fs::perms::group_read);
    put_file(p / "src" / ".git", "gitdir: elsewhere\n");  // a file of a skipped name
    // Each name is planted at the top and again two folders down, so a rule that looked only at
    // the first level would let the "y" files through.
    for (const char* skipped : {".git", "venv", ".venv", "__pycache__", ".quorv-sync", "node_modules"}) {
        put_file(p / skipped / "x", "x");
        put_file(p / "src" / "deep" / skipped / "y", "y");
    }
    put_file(p / "src" / "deep" / "kept.yml", "k");
    put_file(home.root() / "outside" / "secret", "do not ship");
    fs::create_directory_symlink(home.root() / "outside", p / "linked-folder");
    fs::create_symlink(home.root() / "outside" / "secret", p / "linked-file");
    // Points back at the project itself: following it would pack the same files again under
    // src/loop.
    fs::create_directory_symlink(p, p / "src" / "loop");
    // Opening a FIFO for reading normally blocks until a writer appears, so a packer that opened
    // it would hang the test.
    ASSERT_EQ(::mkfifo((p / "pipe").c_str(), 0600), 0);
    // Two days back, so a time stamped during packing cannot pass for the file's own.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(p / "site.yml", when);

    Result<ProjectArchive> archive = pack_project_archive(p);
    ASSERT_TRUE(archive) << archive.message();
    // Two files at the top, three directly in src and src/deep/kept.yml.
    EXPECT_EQ(archive->files, 6u);
    // Rounds up to whole KiB: 1024 bytes give 1 and 1025 give 2.
    EXPECT_EQ(archive_kib(*archive), (archive->bytes.size() + 1023) / 1024);
    std::string filter;
    const auto entries = read_back(archive->bytes, &filter);
    EXPECT_EQ(filter, "gzip");
    std::vector<std::string> names;
    for (const auto& [name, e] : entries) names.push_back(name);
    // The map's byte order puts "src/.git" before "src/a.txt", as '.' sorts before letters.
    EXPECT_EQ(names, (std::vector<std::string>{"inventory.ini", "site.yml", "src/.git", "src/a.txt",
                                               "src/b.sh", "src/deep/kept.yml"}));
    EXPECT_EQ(entries.at("site.yml").text, "- hosts: all\n");
    EXPECT_EQ(entries.at("src/b.sh").mode, 0740);
    // Compared through stat because both sides are then whole seconds since the Unix epoch, with
    // no conversion from the filesystem clock.
    struct stat st {};
    ASSERT_EQ(::stat((p / "site.yml").c_str(), &st), 0);
    EXPECT_EQ(entries.at("site.yml").mtime, st.st_mtime);
}

TEST(ProjectArchive, AnEmptyFolderAndOneThatCannotBeRead) {
    test::TempHome home;
    const fs::path empty = home.root() / "empty";
    fs::create_directories(empty);
    // An empty folder is a success: the bytes still open as an archive, with no members.
    Result<ProjectArchive> archive = pack_project_archive(empty);
    ASSERT_TRUE(archive) << archive.message();
    EXPECT_EQ(archive->files, 0u);
    EXPECT_TRUE(read_back(archive->bytes).empty());

    const fs::path missing = home.root() / "missing";
    Result<ProjectArchive> failed = pack_project_archive(missing);
    ASSERT_FALSE(failed);
    // The message is the path followed by the system's text for error 2, ENOENT.
    EXPECT_EQ(failed.message(), missing.string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorv::ansible
