/*
 * Checks the byte-level helpers of the clipboard: hashes, file lists, paths for received files,
 * text conversion and file times. Round trips are backed by fixed bytes and numbers, since an
 * encoder and a decoder that share a mistake would still agree with each other. The folders named
 * here are only compared as paths, and the tests create nothing on disk.
 */
#include <gtest/gtest.h>

#include "rdp/clipboard_bridge.hpp"
#include "rdp/clipboard_files.hpp"
#include "rdp/drive_pdu.hpp"
#include "rdp/drive_share.hpp"

namespace quorv::rdp {
namespace {

namespace fs = std::filesystem;

// Views the characters as bytes without copying them, so the text must outlive the span. The
// string literals passed here do.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ClipboardHash, SipHash13WithZeroKeys) {
    // Reference values: CPython's siphash13 (PYTHONHASHSEED=0 keys it with zeros).
    EXPECT_EQ(siphash13(bytes("abc")), 0xc03bc3a0042630f2ULL);
    EXPECT_EQ(siphash13(bytes("abcdefgh")), 0x3f7b849c0b8e35eaULL);
    EXPECT_EQ(siphash13(bytes("hello, world!!!")), 0x0a3eca49bb0ce1fbULL);
    // The text hash appends one 0xFF byte.
    EXPECT_EQ(text_hash("hi"), 0xca23b62e9a832359ULL);
    EXPECT_NE(text_hash("hi"), text_hash("hi "));
}

TEST(ClipboardFiles, FileGroupRoundTripsAndHasTheWireLayout) {
    // The third entry has no attributes, time or size. These must come back as absent and not as
    // zero, or the comparison at the end fails.
    std::vector<FileDescriptor> files = {
        {"dir", std::nullopt, kFileAttributeDirectory, 116444736000000000ULL, 0},
        {"a é.txt", std::string("dir"), kFileAttributeNormal, 133000000000000000ULL, 0x100000005ULL},
        {"b", std::string("dir\\sub"), std::nullopt, std::nullopt, std::nullopt},
    };
    auto data = encode_file_group(files);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->size(), 4 + 3 * kFileDescriptorSize);
    EXPECT_EQ((*data)[0], 3);
    // Second entry: size high 1, low 5; its name is "dir\a é.txt" in UTF-16LE.
    const std::size_t second = 4 + kFileDescriptorSize;
    // The name begins at offset 72 with two bytes for each unit. In "dir\a é.txt" the backslash is
    // unit 3, at 72 + 6 = 78, and é is unit 6, at 72 + 12 = 84.
    EXPECT_EQ((*data)[second + 64], 1);
    EXPECT_EQ((*data)[second + 68], 5);
    EXPECT_EQ((*data)[second + 72], 'd');
    EXPECT_EQ((*data)[second + 78], '\\');
    EXPECT_EQ((*data)[second + 80], 'a');
    EXPECT_EQ((*data)[second + 84], 0xE9);  // é
    auto back = decode_file_group(*data);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, files);
}

TEST(ClipboardFiles, ShortOrOverlongListsAreRefused) {
    std::vector<std::uint8_t> two(4 + kFileDescriptorSize, 0);
    two[0] = 2;  // announces two, holds one
    EXPECT_FALSE(decode_file_group(two));
    // Two bytes cannot even hold the 4-byte count.
    EXPECT_FALSE(decode_file_group(std::vector<std::uint8_t>{1, 0}));
    // A name of 300 characters does not fit the fixed-size name field, and encoding fails instead
    // of cutting it short.
    EXPECT_FALSE(encode_file_group({{std::string(300, 'x'), std::nullopt, {}, {}, {}}}));
}

TEST(ClipboardFiles, ReceivedNamesStayInsideTheBatchFolder) {
    const fs::path root = "/tmp/batch";
    struct Case {
        std::optional<std::string> folder;
        std::string name;
        std::optional<std::string> path;  // none: refused
    };
    const Case cases[] = {
        {std::nullopt, "a.txt", "/tmp/batch/a.txt"},
        {std::string("x\\y"), "b", "/tmp/batch/x/y/b"},
        {std::string("x\\\\y\\"), "b", "/tmp/batch/x/y/b"},
        {std::string(""), "c", "/tmp/batch/c"},
        {std::nullopt, "..", std::nullopt},
        {std::string("x\\..\\.."), "b", std::nullopt},
        {std::string(".."), "b", std::nullopt},
        {std::string("\\etc"), "passwd", std::nullopt},
        {std::string("C:\\Windows"), "a", std::nullopt},
        {std::nullopt, "C:a", std::nullopt},
        {std::nullopt, "../x", std::nullopt},
        {std::nullopt, "/etc/passwd", std::nullopt},
        {std::string("/etc"), "passwd", std::nullopt},
        {std::nullopt, "", std::nullopt},
        {std::nullopt, ".", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = received_path(root, FileDescriptor{c.name, c.folder, {}, {}, {}});
        if (c.path) {
            ASSERT_TRUE(got) << c.name << ": " << got.message();
            EXPECT_EQ(*got, fs::path(*c.path));
        } else {
            EXPECT_FALSE(got) << c.folder.value_or("") << "\\" << c.name;
        }
    }
}

TEST(ClipboardFiles, TextConversions) {
    auto u = utf16le_from_utf8("a€😀");
    // € is U+20AC, stored low byte first. The emoji lies above U+FFFF and takes the pair D83D
    // DE00, so three characters fill eight bytes.
    EXPECT_EQ(u, (std::vector<std::uint8_t>{'a', 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}));
    u.push_back(0);
    u.push_back(0);
    u.push_back('z');
    u.push_back(0);
    EXPECT_EQ(*utf8_from_utf16le(u), "a€😀");                                 // up to the first NUL
    EXPECT_FALSE(utf8_from_utf16le(std::vector<std::uint8_t>{0x00, 0xDC}));  // a lone low surrogate
    EXPECT_FALSE(utf8_from_utf16le(std::vector<std::uint8_t>{0x3D, 0xD8}));  // a cut pair
    EXPECT_TRUE(valid_utf8("é"));
    EXPECT_FALSE(valid_utf8("\xC3"));
    EXPECT_FALSE(valid_utf8("\xFF"));
}

// Text the server receives from us is well-formed UTF-16 whatever the local bytes: overlong forms,
// surrogates, values past U+10FFFF and cut sequences are no characters, and become U+FFFD.
TEST(ClipboardFiles, IllFormedUtf8NeverReachesTheServerAsCharacters) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // C0 AF spells '/' in two bytes where one is enough, ED A0 80 would be U+D800, F4 90 80 80
    // would be U+110000, and E2 82 is € without its last byte.
    const Case cases[] = {{"overlong slash", "a\xC0\xAF"},
                          {"overlong NUL", "a\xE0\x80\x80"},
                          {"surrogate", "a\xED\xA0\x80"},
                          {"past U+10FFFF", "a\xF4\x90\x80\x80"},
                          {"cut sequence", "a\xE2\x82"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(valid_utf8(c.bytes));
        const auto units = utf16le_from_utf8(c.bytes);
        // Four bytes are the 'a' and one replacement. How many replacements a bad sequence yields
        // is left open.
        ASSERT_GE(units.size(), 4U);
        EXPECT_EQ(units[0], 'a');
        for (std::size_t i = 2; i + 1 < units.size(); i += 2) {
            EXPECT_EQ(units[i] | (units[i + 1] << 8), 0xFFFD) << "unit " << i / 2;
        }
        // The drive code has its own converter, and both must agree byte for byte even on bad
        // input.
        EXPECT_EQ(drive::utf8_to_utf16le(c.bytes), units);
        // A folder whose last name is no text is shared under its whole path instead.
        EXPECT_EQ(drive_name_for("/home/u/" + c.bytes), "/home/u/" + c.bytes);
    }
    EXPECT_EQ(drive_name_for("/home/u/caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(ClipboardFiles, Filetime) {
    // File times count steps of 100 ns, and the constant is the start of 1970. Earlier times are
    // clamped to it. In the last line one second gives 10'000'000 steps and 250 ns gives 2, with
    // the remaining 50 ns dropped.
    EXPECT_EQ(filetime_from_unix(0, 0), 116444736000000000ULL);
    EXPECT_EQ(filetime_from_unix(-5, 0), 116444736000000000ULL);
    EXPECT_EQ(filetime_from_unix(1, 250), 116444736000000000ULL + 10'000'000ULL + 2);
}

}  // namespace
}  // namespace quorv::rdp
