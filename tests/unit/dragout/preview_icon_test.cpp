// The drag picture in the cache folder: written once with the carried bytes, then left as it is.
#include "dragout/preview_icon.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_home.hpp"

namespace quorv::dragout {
namespace {

namespace fs = std::filesystem;

// Stands in for the process environment; a name absent from the map reads as unset. The lambda
// owns the map, so the lookup outlives this call.
EnvLookup env_with(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(DragPreviewIcon, TheCarriedPictureIsAThirtyTwoPixelRgbaPng) {
    const auto png = drag_preview_png();
    // The 33 bytes are the 8-byte signature and the IHDR chunk: 4 of length, 4 of type, 13 of data
    // and 4 of checksum. Checked first because head copies that many.
    ASSERT_GT(png.size(), 33u);
    const std::string head(reinterpret_cast<const char*>(png.data()), 33);
    EXPECT_EQ(head.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(head.substr(12, 4), "IHDR");
    // The length 8 is given because a plain literal would stop at its first zero byte.
    EXPECT_EQ(head.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x20", 8));  // 32 x 32
    EXPECT_EQ(head[24], 8);                                                 // bits per channel
    EXPECT_EQ(head[25], 6);                                                 // RGBA
}

TEST(DragPreviewIcon, WrittenOnceIntoTheCacheFolderAndNeverRewritten) {
    test::TempHome home;
    const auto cache = home.root() / "cache";
    // HOME is set as well, to show that XDG_CACHE_HOME wins over it.
    auto env = env_with({{"XDG_CACHE_HOME", cache.string()}, {"HOME", (home.root() / "h").string()}});
    auto file = drag_preview_icon_file(env);
    ASSERT_TRUE(file) << file.message();
    EXPECT_EQ(*file, cache / "com.quorv.app" / "drag-preview.png");
    const auto png = drag_preview_png();
    EXPECT_EQ(test::read_file(*file), std::string(reinterpret_cast<const char*>(png.data()), png.size()));
    // Different bytes on purpose: writing the same picture again would otherwise go unnoticed.
    test::write_file(*file, "someone else's picture");
    auto again = drag_preview_icon_file(env);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *file);
    EXPECT_EQ(test::read_file(*file), "someone else's picture");
}

TEST(DragPreviewIcon, CacheFolderFallsBackToHomeAndFailsWithoutEither) {
    test::TempHome home;
    // A relative XDG_CACHE_HOME is passed over, so the folder comes from HOME.
    auto from_home =
        app_cache_dir(env_with({{"XDG_CACHE_HOME", "relative"}, {"HOME", home.root().string()}}));
    ASSERT_TRUE(from_home);
    EXPECT_EQ(*from_home, home.root() / ".cache" / "com.quorv.app");
    auto none = drag_preview_icon_file(env_with({}));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.message().rfind("No cache directory: ", 0), 0u) << none.message();
    // A cache folder that cannot be made fails with the system's text.
    test::write_file(home.root() / "blocked", "a file");
    // The cache root is a plain file here, so no folder can be made below it.
    auto blocked = drag_preview_icon_file(env_with({{"XDG_CACHE_HOME", (home.root() / "blocked").string()}}));
    EXPECT_FALSE(blocked);
}

}  // namespace
}  // namespace quorv::dragout
