// Reading a file out of the tar archive an engine answers with: the first file, folder or link
// decides, other kinds are skipped, content stops at 16 MiB, and unreadable archives fail with the
// reader's text.
#include "container/archive_read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tar_fixture.hpp"

namespace quorv::container {
namespace {

using testing::make_tar;
using testing::TarEntry;
using Kind = TarEntry::Kind;

// One archive and the exact result read_archive_file must give for it. Comparing the whole
// ArchiveEntry checks both which alternative came back and the content or target it carries.
struct Case {
    const char* name;
    std::vector<TarEntry> entries;
    ArchiveEntry expected;
};

// An archive with nothing usable is still a successful read: a lone fifo and an archive without
// entries both give ArchiveNothing, while an empty file gives an ArchiveFile with empty content.
TEST(ArchiveRead, TheFirstFileFolderOrLinkDecides) {
    const std::vector<Case> cases = {
        {"file", {{Kind::file, "app.log", "one\ntwo\n"}}, ArchiveFile{"one\ntwo\n"}},
        {"empty file", {{Kind::file, "empty.log", ""}}, ArchiveFile{""}},
        {"relative link", {{Kind::link, "app.log", "app-2.log"}}, ArchiveLink{"app-2.log"}},
        {"absolute link", {{Kind::link, "current", "/var/log/x.log"}}, ArchiveLink{"/var/log/x.log"}},
        {"fifo skipped", {{Kind::fifo, "pipe", ""}, {Kind::file, "b.log", "b\n"}}, ArchiveFile{"b\n"}},
        {"only a fifo", {{Kind::fifo, "pipe", ""}}, ArchiveNothing{}},
        {"no entries", {}, ArchiveNothing{}},
        {"file before link", {{Kind::file, "a", "a"}, {Kind::link, "b", "a"}}, ArchiveFile{"a"}},
    };
    for (const Case& c : cases) {
        const auto read = read_archive_file(make_tar(c.entries));
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().message;
        EXPECT_EQ(*read, c.expected) << c.name;
    }
}

// The folder entry comes first and decides, so the readable file behind it must not be returned
// instead.
TEST(ArchiveRead, AFolderIsRefused) {
    const auto read =
        read_archive_file(make_tar({{Kind::folder, "log", ""}, {Kind::file, "log/a.log", "a"}}));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, "That is a folder, not a file");
}

TEST(ArchiveRead, ContentStopsAt16MiB) {
    // 20 MiB is 4 MiB over the limit. With a newline at every hundredth byte the cut at 16777216
    // falls 16 bytes into a line, so the comparison below also shows that the content is not
    // trimmed back to a line end.
    std::string big(20u * 1024 * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); i += 100) big[i] = '\n';
    const auto read = read_archive_file(make_tar({{Kind::file, "big.log", big}}));
    // Too much content is shortened and still counts as success, not as an error.
    ASSERT_TRUE(read.ok()) << read.error().message;
    const auto& content = std::get<ArchiveFile>(*read).content;
    ASSERT_EQ(content.size(), kArchiveFileLimit);
    EXPECT_EQ(content, big.substr(0, kArchiveFileLimit));
}

TEST(ArchiveRead, BrokenArchivesFailWithTheReadersText) {
    const std::string whole = make_tar({{Kind::file, "a.log", std::string(5000, 'a')}});
    // The cut keeps 1624 bytes, fewer than the 5000 of content alone. The garbled case overwrites
    // the 148 bytes ahead of the checksum in the tar header, so the stored checksum no longer
    // fits.
    const std::vector<std::pair<const char*, std::string>> broken = {
        {"not a tar", "this is not a tar archive at all, just some text that is long enough to look at"},
        {"cut inside the data", whole.substr(0, 1024 + 600)},
        {"header garbled", std::string(148, 'z') + whole.substr(148)},
    };
    for (const auto& [name, bytes] : broken) {
        const auto read = read_archive_file(bytes);
        ASSERT_FALSE(read.ok()) << name;
        // Only the presence of a text is checked, because its wording comes from the reader.
        EXPECT_FALSE(read.error().message.empty()) << name;
    }
}

}  // namespace
}  // namespace quorv::container
