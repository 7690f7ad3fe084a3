/*
 * Tests a folder shared over RDP drive redirection by sending encoded request PDUs through the
 * decoder, the drive and the response encoder, then checking the answer bytes and the files on
 * disk. The fixture gives each test a fresh temporary directory with the share one level below it,
 * so a test can also look for files that landed outside the share. A create comes before other
 * work on a file, because later requests name their target by the file id it answered. Responses
 * are read at fixed offsets: the status at 12, and the file id or the body length at 16. Tests
 * without the fixture cover path splitting, share names and request decoding.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "drive_irp.hpp"
#include "rdp/drive_folder.hpp"
#include "rdp/drive_share.hpp"
#include "support/log_capture.hpp"

namespace quorv::rdp::drive {
namespace {

namespace fs = std::filesystem;
using test::Irp;

// A file that cannot be opened reads as an empty string, so comparing with "" does not by itself
// show that the file exists.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the data has reached the file
// before the next request is served. Existing content is replaced.
void write_file(const fs::path& p, const std::string& data) {
    std::ofstream(p, std::ios::binary) << data;
}

class FolderDriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/quorv-drive-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        base_ = tmpl;
        root_ = base_ / "share";
        fs::create_directory(root_);
        auto d = FolderDrive::open(root_.string(), "share");
        ASSERT_TRUE(d) << d.message();
        drive_ = std::move(*d);
    }
    void TearDown() override {
        // The drive is destroyed before its folder is removed. The error code overload keeps a
        // failed removal from throwing a filesystem error out of the teardown.
        drive_.reset();
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

    // The response PDU to one request PDU; nothing when the drive does not answer.
    std::optional<std::vector<std::uint8_t>> serve(const Irp& irp) {
        auto request = decode_device_io_request(test::request_pdu(irp));
        EXPECT_TRUE(request) << request.message();
        auto reply = drive_->handle_drive_io_request(*request);
        if (!reply) return std::nullopt;
        return encode_device_io_response(*reply);
    }
    // For requests that must be answered. Silence is recorded as a failure here, because the 16
    // zero bytes returned in its place would read as a success status.
    std::vector<std::uint8_t> answer(const Irp& irp) {
        auto r = serve(irp);
        EXPECT_TRUE(r.has_value());
        return r.value_or(std::vector<std::uint8_t>(16, 0));
    }
    // The file id a successful create answers.
    std::uint32_t open(const std::string& path, std::uint32_t disposition, std::uint32_t options = 0) {
        auto r = answer(test::create_irp(path, disposition, options));
        EXPECT_EQ(test::status_of(r), kStatusSuccess) << path;
        return test::u32_at(r, 16);
    }

    // Parent of the share. Tests put link targets here that must stay out of reach, and look here
    // for files that escaped.
    fs::path base_;
    fs::path root_;
    std::unique_ptr<FolderDrive> drive_;
};

TEST(DrivePath, SplitsAndRefuses) {
    struct Case {
        std::string in;
        std::optional<RelPath> out;
    };
    // Both separators split, and empty parts and single dots drop out, so //a\\.\b/ gives a and b.
    // A part that is exactly two dots refuses the whole path, even in a\..\b, which would stay
    // inside; a..b and ... are ordinary names. A colon or a NUL byte also refuses. An empty result
    // is not a refusal: it means the share itself.
    const Case cases[] = {
        {"\\a\\b.txt", RelPath{"a", "b.txt"}},
        {"//a\\\\.\\b/", RelPath{"a", "b"}},
        {"", RelPath{}},
        {"\\", RelPath{}},
        {"a\\..\\b", std::nullopt},
        {"..", std::nullopt},
        {"\\a\\..", std::nullopt},
        {"C:\\x", std::nullopt},
        {"\\file.txt:stream", std::nullopt},
        {"a..b\\...", RelPath{"a..b", "..."}},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_drive_path(c.in), c.out) << c.in;
}

// The name is the last path component without its trailing separator. Where that leaves nothing,
// as for "/", or where the component is not valid UTF-8, as with the bytes FF FE, the whole path
// is expected back.
TEST(DrivePath, ShareNames) {
    EXPECT_EQ(drive_name_for("/home/u/Documents"), "Documents");
    EXPECT_EQ(drive_name_for("/home/u/Documents/"), "Documents");
    EXPECT_EQ(drive_name_for("D:\\"), "D:");
    EXPECT_EQ(drive_name_for("/srv/\xff\xfe"), "/srv/\xff\xfe");
    EXPECT_EQ(drive_name_for("/"), "/");
}

TEST_F(FolderDriveTest, RefusedPathsAnswerAccessDeniedWithFileIdZero) {
    auto& log = quorv::test::LogCapture::get("debug");
    // Open-if creates a missing file, so a path that slipped through would leave a trace on disk.
    for (const std::string path : {"\\..\\etc\\passwd", "\\a\\..\\..\\x", "\\f.txt:secret", "C:\\windows"}) {
        // The capture is cleared for each path so that the count of one below belongs to this
        // create alone.
        log.clear();
        auto r = answer(test::create_irp(path, kFileOpenIf));
        // rDCI, device 1, completion 7, STATUS_ACCESS_DENIED, file id 0, information 0.
        const std::vector<std::uint8_t> expected = {0x72, 0x44, 0x43, 0x49, 1,    0, 0, 0, 7, 0, 0,
                                                    0,    0x22, 0,    0,    0xC0, 0, 0, 0, 0, 0};
        EXPECT_EQ(r, expected) << path;
        EXPECT_EQ(log.count({"RDP drive: refused path ", path}), 1u) << path;
    }
    // Followed as text, \a\..\..\x leads to base_/x, one level above the share.
    EXPECT_FALSE(fs::exists(base_ / "x"));
    EXPECT_EQ(drive_->next_id(), 1u);  // a refused path takes no id
}

TEST_F(FolderDriveTest, FileIdsCountFromOneAndSkipZero) {
    write_file(root_ / "f", "x");
    EXPECT_EQ(open("\\f", kFileOpen), 1u);
    EXPECT_EQ(open("\\f", kFileOpen), 2u);
    // Jumping to the largest 32-bit id tests the wrap: the id after it must be 1, since 0 is what
    // a refused path answers.
    drive_->set_next_id(0xFFFFFFFF);
    EXPECT_EQ(open("\\f", kFileOpen), 0xFFFFFFFFu);
    EXPECT_EQ(open("\\f", kFileOpen), 1u);  // replaces the older entry 1
    // A failed create still takes its id.
    auto r = answer(test::create_irp("\\missing", kFileOpen));
    EXPECT_EQ(test::status_of(r), kStatusNoSuchFile);
    EXPECT_EQ(test::u32_at(r, 16), 2u);
    // Four opens succeeded, but the second use of id 1 replaced the first, which leaves 1, 2 and
    // 0xFFFFFFFF. The failed create answered id 2 without removing the older entry 2.
    EXPECT_EQ(drive_->open_count(), 3u);
}

TEST_F(FolderDriveTest, CreateDispositions) {
    write_file(root_ / "exists", "old");
    fs::create_directory(root_ / "dir");
    struct Case {
        std::string path;
        std::uint32_t disposition;
        std::uint32_t options;
        std::uint32_t status;
        std::uint8_t information;
    };
    // The cases run in order on one folder, so what one creates is there for the next. For files
    // opened successfully the information byte follows the disposition and not whether the file
    // existed: \new2 is new, yet open-if answers 1, and \new3 answers 3 for overwrite-if. A
    // directory that open-if creates answers 0.
    const Case cases[] = {
        {"\\exists", kFileCreate, 0, kStatusObjectNameCollision, 0},
        {"\\missing", kFileOpen, 0, kStatusNoSuchFile, 0},
        {"\\exists", kFileOpen, 0, kStatusSuccess, 1},
        {"\\new1", kFileCreate, 0, kStatusSuccess, 0},
        {"\\new2", kFileOpenIf, 0, kStatusSuccess, 1},
        {"\\new3", kFileOverwriteIf, 0, kStatusSuccess, 3},
        {"\\missing", kFileOverwrite, 0, kStatusNoSuchFile, 0},
        {"\\dir", kFileOpen, 0, kStatusSuccess, 1},
        {"\\dir", kFileCreate, kFileDirectoryFile, kStatusObjectNameCollision, 0},
        {"\\dir", kFileOpen, kFileNonDirectoryFile, kStatusFileIsADirectory, 0},
        {"\\newdir", kFileOpenIf, kFileDirectoryFile, kStatusSuccess, 0},
        {"\\exists", kFileOpenIf, kFileDirectoryFile, kStatusNotADirectory, 0},
        {"\\nodir", kFileOpen, kFileDirectoryFile, kStatusNoSuchFile, 0},
        {"\\nope\\deeper", kFileCreate, kFileDirectoryFile, kStatusNoSuchFile, 0},
    };
    for (const auto& c : cases) {
        auto r = answer(test::create_irp(c.path, c.disposition, c.options));
        EXPECT_EQ(test::status_of(r), c.status) << c.path << " " << c.disposition;
        // Failed creates have the full 21 bytes too. The assertion stops the test before byte 20,
        // the last one, is read from a shorter answer.
        ASSERT_EQ(r.size(), 21u);
        EXPECT_EQ(r[20], c.information) << c.path << " " << c.disposition;
    }
    EXPECT_TRUE(fs::is_directory(root_ / "newdir"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "new1"));
    EXPECT_FALSE(fs::exists(root_ / "nodir"));
    // The cases that touch \exists either collide, open it or fail on its type, so none of them
    // may truncate it.
    EXPECT_EQ(read_file(root_ / "exists"), "old");
}

TEST_F(FolderDriveTest, OpenOfAnUnwritableFileFallsBackToReading) {
    write_file(root_ / "locked", "content");
    // This descriptor stays open to the end because the flag is set and cleared through it.
    const int fd = ::open((root_ / "locked").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // An immutable file refuses opening for write even to root, whom plain permission bits would
    // not stop. Setting the flag needs a privilege and file system support, hence the skip.
    int flags = FS_IMMUTABLE_FL;
    const bool immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (!immutable) {
        ::close(fd);
        GTEST_SKIP() << "the file system cannot make a file immutable here";
    }
    const std::uint32_t id = open("\\locked", kFileOpen);
    auto r = answer(test::read_irp(id, 100, 0));
    EXPECT_EQ(test::body_of(r), (std::vector<std::uint8_t>{7, 0, 0, 0, 'c', 'o', 'n', 't', 'e', 'n', 't'}));
    // Writing through the read-only handle is refused as a permission error.
    auto w = answer(test::write_irp(id, 0, "x"));
    EXPECT_EQ(test::status_of(w), kStatusAccessDenied);
    // The flag must be cleared before the teardown, which could not delete an immutable file.
    flags = 0;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
}

TEST_F(FolderDriveTest, ReadsAndWrites) {
    write_file(root_ / "f", std::string(120, 'a'));
    const std::uint32_t id = open("\\f", kFileOpen);
    // The file has 120 bytes, so 100 bytes asked for at offset 90 yield the 30 that are left. The
    // answer is a 16-byte header, a 4-byte length and the data.
    auto r = answer(test::read_irp(id, 100, 90));
    EXPECT_EQ(test::status_of(r), kStatusSuccess);
    EXPECT_EQ(test::u32_at(r, 16), 30u);
    EXPECT_EQ(r.size(), 16u + 4 + 30);
    // A read that starts beyond the end is a success with length 0, not an error.
    auto past = answer(test::read_irp(id, 10, 500));
    EXPECT_EQ(test::status_of(past), kStatusSuccess);
    EXPECT_EQ(test::body_of(past), (std::vector<std::uint8_t>{0, 0, 0, 0}));

    // Five bytes at offset 118 overwrite the last two and extend the file from 120 to 123 bytes.
    auto w = answer(test::write_irp(id, 118, "HELLO"));
    // rDCI, device, completion, success, length 5, padding.
    EXPECT_EQ(w, (std::vector<std::uint8_t>{0x72, 0x44, 0x43, 0x49, 1, 0, 0, 0, 7, 0, 0,
                                            0,    0,    0,    0,    0, 5, 0, 0, 0, 0}));
    EXPECT_EQ(read_file(root_ / "f"), fmt::format("{}HELLO", std::string(118, 'a')));

    // A directory can be opened but holds no file data, so reading or writing it gets the same
    // status as the unknown id 99.
    const std::uint32_t dir = open("\\", kFileOpen);
    EXPECT_EQ(test::status_of(answer(test::write_irp(dir, 0, "x"))), kStatusNoSuchFile);
    EXPECT_EQ(test::status_of(answer(test::read_irp(dir, 1, 0))), kStatusNoSuchFile);
    EXPECT_EQ(test::status_of(answer(test::read_irp(99, 1, 0))), kStatusNoSuchFile);
}

TEST_F(FolderDriveTest, ServerChosenReadLengthIsCapped) {
    { std::ofstream out(root_ / "big", std::ios::binary); }
    // The file is 4096 bytes longer than the cap, so a full answer proves that the cap, not the
    // end of the file, limited the read. Growing it this way avoids writing the data out.
    fs::resize_file(root_ / "big", kMaxReadLength + 4096);
    const std::uint32_t id = open("\\big", kFileOpen);
    auto r = answer(test::read_irp(id, 0xFFFFFFFF, 0));
    EXPECT_EQ(test::status_of(r), kStatusSuccess);
    EXPECT_EQ(test::u32_at(r, 16), kMaxReadLength);
    EXPECT_EQ(r.size(), 20u + kMaxReadLength);
}

TEST_F(FolderDriveTest, CloseAnswersSuccessAlsoForUnknownIds) {
    // Id 42 was never opened. The expected answer is the 16-byte header with status 0, followed by
    // five zero bytes.
    auto r = answer(test::close_irp(42));
    EXPECT_EQ(r, (std::vector<std::uint8_t>{0x72, 0x44, 0x43, 0x49, 1, 0, 0, 0, 7, 0, 0,
                                            0,    0,    0,    0,    0, 0, 0, 0, 0, 0}));
    write_file(root_ / "f", "x");
    const std::uint32_t id = open("\\f", kFileOpen);
    EXPECT_EQ(drive_->open_count(), 1u);
    EXPECT_EQ(test::status_of(answer(test::close_irp(id))), kStatusSuccess);
    EXPECT_EQ(drive_->open_count(), 0u);
    EXPECT_EQ(test::status_of(answer(test::read_irp(id, 1, 0))), kStatusNoSuchFile);
}

TEST_F(FolderDriveTest, DirectoryListing) {
    fs::create_directory(root_ / "empty");
    fs::create_directory(root_ / "two");
    write_file(root_ / "two" / "one.txt", "1");
    write_file(root_ / "two" / "second.txt", "22");

    // A first query that matches nothing answers "no such file". "No more files" is kept for the
    // end of a listing that has already returned entries.
    const std::uint32_t empty = open("\\empty", kFileOpen, kFileDirectoryFile);
    EXPECT_EQ(test::status_of(answer(test::query_directory_irp(empty, true, "\\empty\\*"))),
              kStatusNoSuchFile);

    // The class with the short name (Windows asks for it) and the plain one (xrdp's): the same
    // entries, the name after the fixed part of each.
    const std::uint32_t two = open("\\two", kFileOpen, kFileDirectoryFile);
    for (const auto& [info_class, name_at] :
         {std::pair{kFileBothDirectoryInformation, 94u}, std::pair{kFileDirectoryInformation, 64u}}) {
        SCOPED_TRACE(info_class);
        // A set, because the order in which a directory returns its entries is not fixed.
        std::set<std::string> names;
        for (int i = 0; i < 2; ++i) {
            // Each query returns one entry. The initial flag starts the listing and is clear on
            // the next call, which continues it; setting it again for the second class restarts
            // the listing on the same file id.
            auto r = answer(test::query_directory_irp(two, i == 0, "\\two\\*", info_class));
            ASSERT_EQ(test::status_of(r), kStatusSuccess);
            const auto body = test::body_of(r);
            const std::uint32_t length = test::u32_at(body, 0);
            ASSERT_EQ(body.size(), 4u + length);
            // Offsets count from the start of the entry, which follows the 4-byte length: size at
            // 40, attributes at 56, name length at 60. For one.txt the name takes 14 bytes, so the
            // entry is 94 + 14 = 108 or 64 + 14 = 78 bytes long.
            const std::uint32_t name_length = test::u32_at(body, 4 + 60);
            ASSERT_EQ(length, name_at + name_length);
            std::string name;
            // The names are ASCII, so the low byte of each UTF-16 unit is the character and the
            // high byte can be skipped.
            for (std::uint32_t k = 0; k < name_length; k += 2)
                name += static_cast<char>(body[4 + name_at + k]);
            names.insert(name);
            const std::uint64_t size = test::u64_at(body, 4 + 40);
            EXPECT_EQ(size, name == "one.txt" ? 1u : 2u);
            EXPECT_EQ(test::u32_at(body, 4 + 56), 0x20u);  // archive
        }
        EXPECT_EQ(names, (std::set<std::string>{"one.txt", "second.txt"}));
        // Only two entries came before this end, which also shows that "." and ".." are not
        // listed. The answer is a zero length and one padding byte.
        auto end = answer(test::query_directory_irp(two, false, "", info_class));
        EXPECT_EQ(test::status_of(end), kStatusNoMoreFiles);
        EXPECT_EQ(test::body_of(end), (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
    }

    // One named entry; another class is not offered; a refused path is no such file.
    auto one = answer(test::query_directory_irp(two, true, "\\two\\second.txt"));
    EXPECT_EQ(test::status_of(one), kStatusSuccess);
    EXPECT_EQ(test::status_of(answer(test::query_directory_irp(two, true, "\\two\\*", 2))),
              kStatusNotSupported);
    // A create with such a path answers access denied instead.
    EXPECT_EQ(test::status_of(answer(test::query_directory_irp(two, true, "\\..\\*"))), kStatusNoSuchFile);
}

TEST_F(FolderDriveTest, TimesAndAttributes) {
    write_file(root_ / "old", "abc");
    const struct timespec times[2] = {{-315619200, 0}, {-315619200, 0}};  // 1960-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "old").c_str(), times, 0), 0);
    const std::uint32_t id = open("\\old", kFileOpen);
    auto basic = test::body_of(answer(test::query_information_irp(id, kFileBasicInformation)));
    ASSERT_EQ(basic.size(), 4u + 36);
    EXPECT_EQ(test::u32_at(basic, 0), 36u);
    // These times count 100-nanosecond steps from 1601, and this value is 1970. The file's 1960
    // date would be 113288544000000000, so times before 1970 are raised to 1970.
    EXPECT_EQ(test::u64_at(basic, 4 + 8), 116444736000000000ULL);   // last access
    EXPECT_EQ(test::u64_at(basic, 4 + 16), 116444736000000000ULL);  // last write
    EXPECT_EQ(test::u64_at(basic, 4 + 24), 116444736000000000ULL);  // change = last write
    EXPECT_EQ(test::u32_at(basic, 4 + 32), 0x20u);

    const struct timespec later[2] = {{1700000000, 500}, {1700000000, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "old").c_str(), later, 0), 0);
    basic = test::body_of(answer(test::query_information_irp(id, kFileBasicInformation)));
    // The 500 nanoseconds become 5 steps, giving 133444736000000005.
    EXPECT_EQ(test::u64_at(basic, 4 + 16), 1700000000ULL * 10000000 + 5 + 116444736000000000ULL);

    // The allocation equals the file size and is not rounded up to a block. The 22 bytes are 8 + 8
    // + 4 + 1 + 1, with no padding at the end.
    auto standard = test::body_of(answer(test::query_information_irp(id, kFileStandardInformation)));
    // Length 22: allocation 3, end of file 3, one link, not delete pending, not a directory.
    EXPECT_EQ(standard, (std::vector<std::uint8_t>{22, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 3,
                                                   0,  0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    const std::uint32_t dir = open("\\", kFileOpen);
    // Attribute 0x10 marks a directory; the reparse tag after it is zero.
    auto tag = test::body_of(answer(test::query_information_irp(dir, kFileAttributeTagInformation)));
    EXPECT_EQ(tag, (std::vector<std::uint8_t>{8, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(test::status_of(answer(test::query_information_irp(id, 18))), kStatusNotSupported);
    EXPECT_EQ(test::status_of(answer(test::query_information_irp(77, kFileBasicInformation))),
              kStatusNoSuchFile);
}

TEST_F(FolderDriveTest, VolumeInformation) {
    // Fixed figures of 20 GiB in total and 10 GiB free replace those of the disk the test runs on.
    drive_->set_volume_space_query([] {
        return std::optional<std::pair<std::uint64_t, std::uint64_t>>({20ULL << 30, 10ULL << 30});
    });
    const std::uint32_t id = open("\\", kFileOpen);
    auto size = test::body_of(answer(test::query_volume_irp(id, kFileFsSizeInformation)));
    ASSERT_EQ(size.size(), 4u + 24);
    // Sizes are counted in units of 8 sectors of 512 bytes, so 20 GiB / 4096 = 5242880 and 10 GiB
    // / 4096 = 2621440.
    EXPECT_EQ(test::u64_at(size, 4), 5242880u);
    EXPECT_EQ(test::u64_at(size, 12), 2621440u);
    EXPECT_EQ(test::u32_at(size, 20), 8u);
    EXPECT_EQ(test::u32_at(size, 24), 512u);
    auto full = test::body_of(answer(test::query_volume_irp(id, kFileFsFullSizeInformation)));
    ASSERT_EQ(full.size(), 4u + 32);
    // This class has two free counts, one for the caller and one for the volume. Both carry the
    // single free figure of the query.
    EXPECT_EQ(test::u64_at(full, 12), 2621440u);
    EXPECT_EQ(test::u64_at(full, 20), 2621440u);
    auto attributes = test::body_of(answer(test::query_volume_irp(id, kFileFsAttributeInformation)));
    EXPECT_EQ(attributes, (std::vector<std::uint8_t>{20, 0, 0, 0, 6,   0, 0,   0, 255, 0, 0,   0,
                                                     8,  0, 0, 0, 'N', 0, 'T', 0, 'F', 0, 'S', 0}));
    auto volume = test::body_of(answer(test::query_volume_irp(id, kFileFsVolumeInformation)));
    // The fixed part is 18 bytes, and the label "share" takes 10 as UTF-16 without a terminator.
    // It starts at 4 + 18 = 22.
    ASSERT_EQ(volume.size(), 4u + 18 + 10);
    EXPECT_EQ(test::u32_at(volume, 4 + 8), 0x514F5256u);
    EXPECT_EQ(test::u32_at(volume, 4 + 12), 10u);
    EXPECT_EQ(std::vector<std::uint8_t>(volume.begin() + 22, volume.end()), test::utf16("share"));
    EXPECT_EQ(test::status_of(answer(test::query_volume_irp(id, 4))), kStatusNotSupported);
    EXPECT_EQ(test::status_of(answer(test::query_volume_irp(9, kFileFsSizeInformation))), kStatusNoSuchFile);
}

TEST_F(FolderDriveTest, RenameDeleteAndTruncate) {
    write_file(root_ / "a", "AAA");
    write_file(root_ / "b", "BBB");
    const std::uint32_t a = open("\\a", kFileOpen);
    EXPECT_EQ(test::status_of(answer(test::rename_irp(a, "\\..\\escaped", false))), kStatusAccessDenied);
    EXPECT_FALSE(fs::exists(base_ / "escaped"));
    auto collision = answer(test::rename_irp(a, "\\b", false));
    // Without the replace flag an existing target stops the rename, and both files must keep their
    // content.
    EXPECT_EQ(test::status_of(collision), kStatusObjectNameCollision);
    EXPECT_EQ(read_file(root_ / "a"), "AAA");
    EXPECT_EQ(read_file(root_ / "b"), "BBB");
    EXPECT_EQ(test::status_of(answer(test::rename_irp(a, "\\b", true))), kStatusSuccess);
    EXPECT_FALSE(fs::exists(root_ / "a"));
    EXPECT_EQ(read_file(root_ / "b"), "AAA");
    // The entry keeps its handle and takes the new path.
    EXPECT_EQ(test::status_of(answer(test::rename_irp(a, "\\c", false))), kStatusSuccess);
    EXPECT_EQ(read_file(root_ / "c"), "AAA");

    // The new end of file is a 64-bit little-endian number, here 1, which cuts AAA to A.
    const std::vector<std::uint8_t> one = {1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(test::status_of(answer(test::set_information_irp(a, kFileEndOfFileInformation, one))),
              kStatusSuccess);
    EXPECT_EQ(read_file(root_ / "c"), "A");
    // All bits set is -1 as a signed length. It is treated as 0 and empties the file.
    const std::vector<std::uint8_t> negative(8, 0xFF);
    answer(test::set_information_irp(a, kFileEndOfFileInformation, negative));
    EXPECT_EQ(read_file(root_ / "c"), "");

    EXPECT_EQ(test::status_of(answer(test::set_information_irp(a, kFileDispositionInformation, {0}))),
              kStatusSuccess);
    EXPECT_TRUE(fs::exists(root_ / "c"));
    // An empty buffer means delete, whereas the single byte 0 above kept the file. The file is
    // gone as soon as the request is answered, without waiting for a close.
    EXPECT_EQ(test::status_of(answer(test::set_information_irp(a, kFileDispositionInformation, {}))),
              kStatusSuccess);
    EXPECT_FALSE(fs::exists(root_ / "c"));

    fs::create_directory(root_ / "d");
    const std::uint32_t d = open("\\d", kFileOpen, kFileDirectoryFile);
    // A directory has no length to set, so this fails although the id is open. Its basic
    // information can be set.
    EXPECT_EQ(test::status_of(answer(test::set_information_irp(d, kFileEndOfFileInformation, one))),
              kStatusNoSuchFile);
    EXPECT_EQ(test::status_of(
                  answer(test::set_information_irp(d, kFileBasicInformation, std::vector<std::uint8_t>(36)))),
              kStatusSuccess);
    EXPECT_EQ(test::status_of(answer(test::set_information_irp(d, kFileDispositionInformation, {1}))),
              kStatusSuccess);
    EXPECT_FALSE(fs::exists(root_ / "d"));
    EXPECT_EQ(test::status_of(answer(test::set_information_irp(55, kFileBasicInformation, {}))),
              kStatusNoSuchFile);
}

TEST_F(FolderDriveTest, LinksNeverLeadOutOfTheFolder) {
    fs::create_directory(base_ / "outside");
    write_file(base_ / "outside" / "secret", "secret");
    fs::create_symlink(base_ / "outside" / "secret", root_ / "file-link");
    fs::create_symlink(base_ / "outside", root_ / "dir-link");
    // A relative target is resolved from the folder that holds the link, so this one also ends at
    // the secret file.
    fs::create_symlink("../outside/secret", root_ / "relative-link");
    write_file(root_ / "inside", "inside");
    fs::create_symlink("inside", root_ / "inner-link");

    for (const std::string path : {"\\file-link", "\\relative-link", "\\dir-link\\secret"}) {
        auto r = answer(test::create_irp(path, kFileOpen));
        EXPECT_EQ(test::status_of(r), kStatusAccessDenied) << path;
        const std::uint32_t id = test::u32_at(r, 16);
        // The failed create still answers an id, but nothing may be readable through it.
        EXPECT_EQ(test::status_of(answer(test::read_irp(id, 100, 0))), kStatusNoSuchFile) << path;
    }
    // These dispositions can create or truncate, so following a link would show as a new file
    // outside or a changed secret.
    for (const std::uint32_t disposition : {kFileOpenIf, kFileSupersede, kFileOverwriteIf, kFileCreate}) {
        EXPECT_NE(test::status_of(answer(test::create_irp("\\dir-link\\planted", disposition))),
                  kStatusSuccess);
        EXPECT_NE(test::status_of(answer(test::create_irp("\\file-link", disposition))), kStatusSuccess);
    }
    EXPECT_NE(
        test::status_of(answer(test::create_irp("\\dir-link\\newdir", kFileCreate, kFileDirectoryFile))),
        kStatusSuccess);
    EXPECT_FALSE(fs::exists(base_ / "outside" / "planted"));
    EXPECT_FALSE(fs::exists(base_ / "outside" / "newdir"));
    EXPECT_EQ(read_file(base_ / "outside" / "secret"), "secret");

    // A listing through the link is refused; the link itself shows as a plain entry in its folder.
    const std::uint32_t root = open("\\", kFileOpen);
    EXPECT_EQ(test::status_of(answer(test::query_directory_irp(root, true, "\\dir-link\\*"))),
              kStatusNoSuchFile);
    // Renaming onto a path through the link is refused too.
    const std::uint32_t inside = open("\\inside", kFileOpen);
    EXPECT_NE(test::status_of(answer(test::rename_irp(inside, "\\dir-link\\moved", true))), kStatusSuccess);
    EXPECT_FALSE(fs::exists(base_ / "outside" / "moved"));

    // A link that stays inside the folder works.
    const std::uint32_t inner = open("\\inner-link", kFileOpen);
    auto r = answer(test::read_irp(inner, 100, 0));
    // Six is the length of the text "inside", so the read went through the link to its target.
    EXPECT_EQ(test::u32_at(r, 16), 6u);
}

TEST_F(FolderDriveTest, QuietAndFixedAnswers) {
    Irp notify{kMajorDirectoryControl, kMinorNotifyChangeDirectory, 1, std::vector<std::uint8_t>(32)};
    // These two requests get no response at all, so the test calls serve directly; answer would
    // count the silence as a failure.
    EXPECT_FALSE(serve(notify).has_value());
    Irp lock{kMajorLockControl, 0, 1, std::vector<std::uint8_t>(32)};
    EXPECT_FALSE(serve(lock).has_value());
    ByteWriter ioctl;
    ioctl.u32(16);
    ioctl.u32(0);
    ioctl.u32(0x90028);
    ioctl.zeros(20);
    auto dc = answer(Irp{kMajorDeviceControl, 0, 1, ioctl.take()});
    // The request allows 16 bytes of output, but the answer is a success with output length 0 and
    // nothing after it.
    EXPECT_EQ(dc, (std::vector<std::uint8_t>{0x72, 0x44, 0x43, 0x49, 1, 0, 0, 0, 7, 0,
                                             0,    0,    0,    0,    0, 0, 0, 0, 0, 0}));
    auto security = answer(Irp{kMajorQuerySecurity, 0, 1, std::vector<std::uint8_t>(32)});
    EXPECT_EQ(test::status_of(security), kStatusNotSupported);
    // An unknown major function still decodes, even with an empty body, and is answered rather
    // than dropped.
    EXPECT_EQ(test::status_of(answer(Irp{0x1F, 0, 1, {}})), kStatusNotSupported);
}

TEST(DriveRequestDecoding, TruncatedRequestsAreRefused) {
    const auto create = test::request_pdu(test::create_irp("\\a", kFileOpen));
    // The path "\a" takes 6 bytes with its terminator. Cutting 3 leaves fewer than the declared
    // length.
    EXPECT_FALSE(decode_device_io_request(std::span(create).first(create.size() - 3)));
    const auto read = test::request_pdu(test::read_irp(1, 4, 0));
    // The header takes 24 bytes, so 30 leave the read length whole but only 2 of the 8 offset
    // bytes.
    EXPECT_FALSE(decode_device_io_request(std::span(read).first(30)));
    EXPECT_FALSE(decode_device_io_request(std::vector<std::uint8_t>(10)));
    auto wrong = test::request_pdu(test::close_irp(1));
    // Byte 2 belongs to the packet id in the header, so a wrong one must refuse an otherwise
    // complete request.
    wrong[2] = 'X';
    EXPECT_FALSE(decode_device_io_request(wrong));
}

TEST(DriveRequestDecoding, PathsAreUtf16) {
    auto irp = test::create_irp("\\Grüße\\😀", kFileOpen);
    auto request = decode_device_io_request(test::request_pdu(irp));
    ASSERT_TRUE(request);
    // The emoji needs a surrogate pair in UTF-16, and the terminator sent with the path is not
    // part of the result.
    EXPECT_EQ(std::get<req::Create>(request->body).path, "\\Grüße\\😀");
    // The high surrogate D800 is followed by a letter and not by its low half. It becomes U+FFFD,
    // and the letter is kept.
    const std::vector<std::uint8_t> lone = {0x00, 0xD8, 'a', 0};
    EXPECT_EQ(utf16le_to_utf8(lone),
              "\xEF\xBF\xBD"
              "a");
}

}  // namespace
}  // namespace quorv::rdp::drive
