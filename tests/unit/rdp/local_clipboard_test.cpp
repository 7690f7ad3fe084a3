/*
 * Checks the clipboard used without a window, and the conversion between file paths and URI lists.
 */
#include <gtest/gtest.h>

#include "platform/local_clipboard.hpp"

namespace quorv::platform {
namespace {

namespace fs = std::filesystem;

TEST(LocalClipboard, WithoutAWindowReadsFailAndWritesAreDropped) {
    auto c = make_headless_clipboard();
    EXPECT_FALSE(c->read_text());
    EXPECT_FALSE(c->read_files());
    // A dropped write still reports success; the read below shows that nothing was kept.
    EXPECT_TRUE(c->write_text("x"));
    EXPECT_TRUE(c->write_files({"/a"}));
    EXPECT_FALSE(c->read_text());
}

TEST(LocalClipboard, UriListsToPathsAndBack) {
    struct Case {
        std::string list;
        std::vector<fs::path> paths;
    };
    // An unusable entry is skipped and its neighbours are kept: comments, other schemes, other
    // hosts, a broken escape, an escaped zero byte.
    const Case cases[] = {
        {"file:///a%20b/c\r\nfile:///d\r\n", {"/a b/c", "/d"}},
        {"file:///x\n# comment\nhttp://h/y\n\nfile://localhost/z", {"/x", "/z"}},
        {"file://otherhost/x\r\nfile:///ok", {"/ok"}},
        {"file:///bad%2\r\nfile:///nul%00x\r\nfile:///%C3%BC", {"/ü"}},
        {"file:relative", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(paths_from_uri_list(c.list), c.paths) << c.list;
    const std::vector<fs::path> paths = {"/tmp/a b/ü.txt", "/x#y%z"};
    // The # and % must be escaped, or reading the list back would give another path.
    EXPECT_EQ(uri_list_from_paths(paths), "file:///tmp/a%20b/%C3%BC.txt\r\nfile:///x%23y%25z\r\n");
    EXPECT_EQ(paths_from_uri_list(uri_list_from_paths(paths)), paths);
}

}  // namespace
}  // namespace quorv::platform
