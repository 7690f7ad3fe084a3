// The archive unpacker on archives made with Python's zipfile: the name and link rules, what each
// archive leaves in the staging folder, that nothing lands beside it, and links planted in the
// staging folder never being followed.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "plugin/unpack.hpp"
#include "registry_peer.hpp"
#include "support/temp_home.hpp"

namespace quorv::plugin {
namespace {

namespace fs = std::filesystem;

// Every path below `root`, relative, folders with a trailing "/".
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    // The iterator lists a link to a folder but does not go into it, so what lies behind a link
    // never shows up here.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        // is_directory() follows links, so without the second test a planted link to a folder
        // would be listed as a real folder, with the slash.
        out.insert(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
    }
    return out;
}

std::string archive(const std::string& name) {
    return test::read_file(testing::test_archives() / (name + ".zip"));
}

TEST(PluginArchiveNames, SafeNameRule) {
    struct Case {
        std::string name;
        std::optional<std::string> path;
    };
    // The first rows are accepted and give the cleaned relative path, the rest are refused.
    // "a/../b.lua" steps into a and back out, leaving "b.lua"; "a/../../evil.lua" steps back once
    // more than it went in and is refused. A leading slash or drive is dropped, but "C:" further
    // in is an error. The NUL row passes its length, 3, because the literal alone would end at the
    // NUL.
    const Case cases[] = {
        {"plugin.toml", "plugin.toml"},
        {"a/../b.lua", "b.lua"},
        {"./plugin.toml", "plugin.toml"},
        {"/plugin.toml", "plugin.toml"},
        {"\\lib\\util.lua", "lib/util.lua"},
        {"C:\\x\\y.lua", "x/y.lua"},
        {"C:x.lua", "x.lua"},
        {"lib/", "lib"},
        {".", ""},
        {"", ""},
        {"console.lua", "console.lua"},
        {".hidden", ".hidden"},
        {"COM10", "COM10"},
        {"COM0", "COM0"},
        {"d\xC3\xA9mo.lua", "d\xC3\xA9mo.lua"},
        {std::string(255, 'a'), std::string(255, 'a')},
        {"../evil.lua", std::nullopt},
        {"a/../../evil.lua", std::nullopt},
        {"a/C:/b", std::nullopt},
        {"con.lua", std::nullopt},
        {"aux", std::nullopt},
        {"COM1.txt", std::nullopt},
        {"nul.tar.gz", std::nullopt},
        {"lpt\xC2\xB9", std::nullopt},
        {"CON .txt", std::nullopt},
        {"clock$", std::nullopt},
        {"name.", std::nullopt},
        {"name ", std::nullopt},
        {"a<b", std::nullopt},
        {"a|b", std::nullopt},
        {"a\"b", std::nullopt},
        {"a?b", std::nullopt},
        {"a\x01"
         "b",
         std::nullopt},
        {"a\x7F", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {std::string(256, 'a'), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto path = safe_entry_path(c.name);
        // Stops at the first mismatch, so that below a present path means the expected one is
        // present too and may be dereferenced.
        ASSERT_EQ(path.has_value(), c.path.has_value()) << c.name;
        if (path) {
            EXPECT_EQ(path->string(), *c.path) << c.name;
        }
    }
    // A lone 0x82 is not valid UTF-8, so it is read as code page 437, where it is é. The next name
    // is already valid UTF-8 and stays as it is.
    EXPECT_EQ(decode_entry_name("caf\x82.lua"), "caf\xC3\xA9.lua");
    EXPECT_EQ(decode_entry_name("caf\xC3\xA9.lua"), "caf\xC3\xA9.lua");
    EXPECT_EQ(decode_entry_name("\xB0\xFF"), "\xE2\x96\x91\xC2\xA0");
}

TEST(PluginArchiveNames, ModeFromTheCentralDirectory) {
    struct Case {
        std::uint8_t host;
        std::uint32_t attributes;
        std::optional<std::uint32_t> mode;
    };
    // For host 3 (Unix) the mode is the upper 16 bits, less the set-uid bit: 0104755 becomes
    // 0100755. Attributes of zero give no mode, while 0x10 alone gives mode 0. For host 0 (DOS)
    // the upper half is ignored and the mode is built from the low flags: 0x01, read-only, gives
    // 0100444 and 0x10, a folder, gives 040775. Host 19 uses the upper half only when it is not
    // zero.
    const Case cases[] = {
        {3, 0, std::nullopt},
        {3, 0120777U << 16, 0120777},
        {3, 0104755U << 16, 0100755},
        {3, 0x10, 0},
        {0, 0x20 | (0120777U << 16), 0100664},
        {0, 0x01, 0100444},
        {0, 0x10, 040775},
        {19, 0x20, std::nullopt},
        {19, 0120777U << 16, 0120777},
    };
    // The host is cast to int because a uint8_t would be printed as a character.
    for (const Case& c : cases)
        EXPECT_EQ(entry_mode(c.host, c.attributes), c.mode) << int(c.host) << " " << c.attributes;
}

TEST(PluginArchiveUnpacking, EachArchive) {
    ASSERT_FALSE(testing::test_archives().empty()) << "the archives could not be made";
    struct Case {
        std::string archive;
        std::string failure;  // the message's beginning; empty for success
        // What staging holds afterwards, on failure too: the unpacker does not clear away entries
        // written before the one that failed.
        std::set<std::string> left;
    };
    const std::string link = "Archive contains a symbolic link (\"harmless\") \u2014 refusing to extract";
    // The failing rows also fix when the check strikes: "link" has already written plugin.toml,
    // "crc" and "bomb" leave the file being unpacked behind, and "many" is refused with nothing
    // written.
    const Case cases[] = {
        {"good",
         "",
         {"plugin.toml", "main.lua", "lib/", "lib/util.lua", "deep/", "deep/er/", "deep/er/x.lua"}},
        {"rooted", "", {"plugin.toml", "main.lua", "b.lua"}},
        {"nested", "", {"myplugin/", "myplugin/plugin.toml", "myplugin/main.lua"}},
        {"dos_attrs", "", {"plugin.toml"}},
        {"accepted", "", {"console.lua", ".hidden", "COM10", "plugin.toml"}},
        {"cp437", "", {"plugin.toml", "caf\xC3\xA9.lua"}},
        {"empty", "", {}},
        {"link", link, {"plugin.toml"}},
        {"dotdot", "Unsafe path in archive: \"../evil.lua\"", {}},
        {"dev_0", "Unsafe path in archive: \"con.lua\"", {}},
        {"dev_1", "Unsafe path in archive: \"aux\"", {}},
        {"dev_2", "Unsafe path in archive: \"COM1.txt\"", {}},
        {"dev_3", "Unsafe path in archive: \"nul.tar.gz\"", {}},
        {"dev_4", "Unsafe path in archive: \"name.\"", {}},
        {"crc", "Cannot read entry: ", {"plugin.toml", "main.lua"}},
        {"bomb", "The archive unpacks to more than 64 MiB", {"plugin.toml", "zeros.bin"}},
        {"many", "The archive holds more than 10000 entries", {}},
    };
    for (const Case& c : cases) {
        const test::TempHome home;
        // Staging sits one level down, so an entry that climbs out with ".." lands in box, where
        // the count below sees it.
        const fs::path box = home.root() / "box";
        const fs::path staging = box / "stage";
        fs::create_directories(staging);
        const Status done = unpack_plugin_archive(archive(c.archive), staging);
        if (c.failure.empty()) {
            EXPECT_TRUE(done) << c.archive << ": " << done.message();
        } else {
            ASSERT_FALSE(done) << c.archive;
            EXPECT_TRUE(done.message().starts_with(c.failure)) << c.archive << ": " << done.message();
        }
        EXPECT_EQ(tree(staging), c.left) << c.archive;
        // The one extra entry is "stage/" itself: for "good", 7 entries in staging make 8 in box.
        EXPECT_EQ(tree(box).size(), tree(staging).size() + 1) << c.archive << ": something beside staging";
    }
    const test::TempHome home;
    // The bytes start with a zip's local header signature, so the signature alone must not be
    // enough to pass.
    const Status bad = unpack_plugin_archive("PK\x03\x04 not an archive", home.root());
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.message().starts_with("Bad zip: ")) << bad.message();
    // The staging folder has to exist beforehand. rfind with position 0 only matches at the start,
    // so a result of 0 means that the message begins with this text.
    EXPECT_EQ(unpack_plugin_archive(archive("good"), home.root() / "missing")
                  .message()
                  .rfind("Cannot canonicalize staging dir: ", 0),
              0u);
}

TEST(PluginArchiveUnpacking, LinksInTheStagingFolderAreNotFollowed) {
    const test::TempHome home;
    const fs::path outside = home.root() / "outside";
    fs::create_directories(outside);
    test::write_file(outside / "main.lua", "mine\n");

    const fs::path staging = home.root() / "stage";
    fs::create_directories(staging);
    // good.zip holds lib/util.lua, so following this link would create util.lua in the outside
    // folder.
    fs::create_directory_symlink(outside, staging / "lib");
    const Status through_folder = unpack_plugin_archive(archive("good"), staging);
    ASSERT_FALSE(through_folder);
    // The expected path is the canonical staging folder plus the entry's own name; the link's
    // target does not appear in it.
    EXPECT_EQ(
        through_folder.message(),
        "Refusing to write " + (fs::canonical(staging) / "lib/util.lua").string() + " outside staging root");
    EXPECT_FALSE(fs::exists(outside / "util.lua"));

    // Removes the link itself, not the folder it points to.
    fs::remove(staging / "lib");
    // The first run can have written main.lua before it was refused, and create_symlink throws if
    // the name is taken.
    fs::remove(staging / "main.lua");
    fs::create_symlink(outside / "main.lua", staging / "main.lua");
    const Status through_file = unpack_plugin_archive(archive("good"), staging);
    ASSERT_FALSE(through_file);
    EXPECT_TRUE(through_file.message().starts_with("Cannot create file " +
                                                   (fs::canonical(staging) / "main.lua").string()))
        << through_file.message();
    // Unchanged content also shows that the file was not truncated on opening, before the error
    // was reported.
    EXPECT_EQ(test::read_file(outside / "main.lua"), "mine\n");
}

}  // namespace
}  // namespace quorv::plugin
