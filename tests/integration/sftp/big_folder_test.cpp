// A folder of 100,000 entries listed in pieces against sshd as an unprivileged user: every entry
// arrives once, in pieces no larger than the piece size, the count is right, and the process's
// peak memory grows by far less than the whole listing would take to hold.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "records/records.hpp"
#include "sftp/errors.hpp"
#include "sftp/listing_pieces.hpp"
#include "sftp/transfer.hpp"
#include "sftp_fixture.hpp"

namespace quorv::sftp::test {
namespace {

constexpr std::size_t kEntries = 100'000;

std::size_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// Marks each "entry-<n>" it is given; keeps nothing else of the pieces.
class CountingSink final : public ListingPieceSink {
  public:
    explicit CountingSink(std::size_t names) : seen(names + 1, false) {}
    boost::asio::awaitable<bool> send(std::vector<FileEntry> piece) override {
        ++pieces;
        largest = std::max(largest, piece.size());
        for (const auto& e : piece) {
            std::size_t n = 0;
            const std::string_view name(e.name);
            const bool numbered =
                name.starts_with("entry-") &&
                std::from_chars(name.data() + 6, name.data() + name.size(), n).ec == std::errc{};
            if (!numbered || n == 0 || n >= seen.size() || seen[n]) {
                ++unexpected;
                continue;
            }
            seen[n] = true;
            ++received;
        }
        co_return true;
    }
    std::vector<bool> seen;
    std::size_t received = 0;
    std::size_t unexpected = 0;
    std::size_t pieces = 0;
    std::size_t largest = 0;
};

// Counts the entries and the JSON bytes the page would be sent; keeps nothing.
class WeighingSink final : public ListingPieceSink {
  public:
    boost::asio::awaitable<bool> send(std::vector<FileEntry> piece) override {
        entries += piece.size();
        json_bytes += records::to_json(piece).size();
        co_return true;
    }
    std::uint64_t entries = 0;
    std::uint64_t json_bytes = 0;
};

// Answers that its reader has gone.
class GoneSink final : public ListingPieceSink {
  public:
    boost::asio::awaitable<bool> send(std::vector<FileEntry>) override { co_return false; }
};

class BigFolderTest : public SftpPeerTest {
  protected:
    // The folder of kEntries files "entry-000001" and on.
    void make_folder() {
        sh("mkdir '" + folder() + "' && cd '" + folder() + "' && seq -f 'entry-%06g' 1 " +
           std::to_string(kEntries) + " | xargs touch");
    }
    std::string folder() const { return scratch_ + "/big"; }
};

TEST_F(BigFolderTest, AHundredThousandEntriesArriveInPiecesWithBoundedMemory) {
    make_folder();
    {
        // The first listing of the connection sets up what every later one reuses.
        CountingSink warm(1);
        ASSERT_TRUE(block(list_dir_pieces(handle_, scratch_, warm)));
    }
    CountingSink sink(kEntries);
    ASSERT_TRUE(std::ofstream("/proc/self/clear_refs") << "5") << "the peak memory cannot be reset";
    const std::size_t before = peak_resident_bytes();
    auto count = block(list_dir_pieces(handle_, folder(), sink));
    const std::size_t grown = peak_resident_bytes() - before;
    ASSERT_TRUE(count) << count.message();
    EXPECT_EQ(count->total, kEntries);
    EXPECT_EQ(count->sent, kEntries);
    EXPECT_EQ(sink.received, kEntries);
    EXPECT_EQ(sink.unexpected, 0u);
    EXPECT_TRUE(sink.seen[kEntries]) << "the last entry is missing";
    EXPECT_GE(sink.pieces, kEntries / (kListingPieceEntries * 4));
    EXPECT_LE(sink.largest, kListingPieceEntries * 4);
    // Holding the entries of this folder takes tens of megabytes (its output alone is 4 MB);
    // pieces of a few thousand entries take well under one.
    EXPECT_LT(grown, 8u * 1024 * 1024) << "the listing held " << grown << " bytes at its peak";
}

// GNU find, a GNU ls with epoch times and busybox's ls: each form's output is read in pieces and
// gives every entry once.
TEST_F(BigFolderTest, EveryListingFormGivesTheWholeFolder) {
    make_folder();
    struct Form {
        const char* label;
        std::vector<std::string> applets;             // busybox links
        std::map<std::string, std::string> programs;  // other links
    };
    const std::vector<Form> forms{
        {"find", {}, {}},
        {"ls-epoch", {"find", "cat"}, {{"ls", "/usr/bin/ls"}}},
        {"busybox", {"find", "ls", "cat"}, {}},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.label);
        if (!form.applets.empty() || !form.programs.empty())
            use_path(tool_dir(std::string("bin-") + form.label, form.applets, form.programs));
        CountingSink sink(kEntries);
        auto count = block(list_dir_pieces(handle_, folder(), sink));
        ASSERT_TRUE(count) << count.message();
        EXPECT_EQ(count->total, kEntries);
        EXPECT_EQ(sink.received, kEntries);
        EXPECT_EQ(sink.unexpected, 0u);
    }
}

// Past the ceiling the entries are counted and no longer sent.
TEST_F(BigFolderTest, EntriesPastTheCeilingAreCountedNotSent) {
    make_folder();
    const std::size_t all = kListingSentCeiling + 5;
    sh("cd '" + folder() + "' && seq -f 'entry-%06g' " + std::to_string(kEntries + 1) + " " +
       std::to_string(all) + " | xargs touch");
    CountingSink sink(all);
    auto count = block(list_dir_pieces(handle_, folder(), sink));
    ASSERT_TRUE(count) << count.message();
    EXPECT_EQ(count->total, all);
    EXPECT_EQ(count->sent, kListingSentCeiling);
    EXPECT_EQ(sink.received, kListingSentCeiling);
    EXPECT_EQ(sink.unexpected, 0u);
}

// A host whose listing is one record without end: the listing fails with a sentence once the
// record passes its cap, holding no more than that, and the host's command is ended.
TEST_F(BigFolderTest, AnEndlessRecordEndsTheListingWithASentence) {
    const std::string bin = tool_dir("bin-endless", {}, {});
    put_file(bin + "/find",
             "#!/bin/sh\ncase \"$*\" in *'-maxdepth 0'*) exit 0 ;; esac\n"
             "while :; do printf '%s' xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx || "
             "exit 0; done\n",
             0755);
    use_path(bin + ":/usr/bin:/bin");
    CountingSink sink(1);
    auto count = block(list_dir_pieces(handle_, scratch_, sink));
    ASSERT_FALSE(count);
    EXPECT_EQ(count.message(), "Parse error: The folder listing holds a record longer than 65536 bytes");
    EXPECT_EQ(sink.received, 0u);
}

// A host whose listing never ends, of entries with long names in a folder with a long path: what
// is passed on stays within the listing's weight (not 300,000 entries of kilobytes each), memory
// stays flat, and the listing ends with a sentence once the host's output passes its ceiling.
TEST_F(BigFolderTest, AnEndlessListingIsBoundedInBytesAndEndsWithASentence) {
    std::string deep = scratch_;
    for (int i = 0; i < 4; ++i) deep += "/" + std::string(200, 'd');
    sh("mkdir -p '" + deep + "'");
    const std::string bin = tool_dir("bin-endless", {}, {});
    put_file(bin + "/find",
             "#!/bin/sh\ncase \"$*\" in *'-maxdepth 0'*) exit 0 ;; esac\n"
             "yes 'drwxr-xr-x 4096 1700000000 " +
                 std::string(250, 'n') + "' | tr '\\n' '\\0'\n",
             0755);
    use_path(bin + ":/usr/bin:/bin");
    WeighingSink sink;
    ASSERT_TRUE(std::ofstream("/proc/self/clear_refs") << "5") << "the peak memory cannot be reset";
    const std::size_t before = peak_resident_bytes();
    auto count = block(list_dir_pieces(handle_, deep, sink));
    const std::size_t grown = peak_resident_bytes() - before;
    ASSERT_FALSE(count);
    EXPECT_EQ(count.message(),
              "Parse error: The host's listing of " + deep + " passed 1024 MiB of output; it was stopped.");
    EXPECT_GT(sink.entries, 0u);
    EXPECT_LT(sink.entries, kListingSentCeiling);
    EXPECT_LE(sink.json_bytes, kListingSentBytesCeiling) << sink.entries << " entries";
    EXPECT_LT(grown, 32u * 1024 * 1024) << "the listing held " << grown << " bytes at its peak";
}

// An account that runs the SFTP server in place of every command (sshd's ForceCommand
// internal-sftp in a Match block): the browser's calls and a download say so, instead of a
// failed command or a missing file.
TEST_F(BigFolderTest, AnSftpOnlyAccountIsNamedAsSuch) {
    use_sshd_lines({"Subsystem sftp internal-sftp", std::string("Match User ") + testpeers::kPasswordUser,
                    "    ForceCommand internal-sftp"});
    const std::string said(kSftpOnlyText);
    CountingSink sink(1);
    auto pieces = block(list_dir_pieces(handle_, "/tmp", sink));
    ASSERT_FALSE(pieces);
    EXPECT_EQ(pieces.message(), said);
    EXPECT_TRUE(sftp_error_is(pieces.error(), SftpErrorKind::sftp_only));
    auto listed = block(list_dir(handle_, "/tmp"));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.message(), said);
    testpeers::TempDir local("quorv-sftp-only");
    auto down = block(download_remote_file(
        TransferContext{handle_, "t-1", [](std::string, std::string) {}, ExistingTarget::refuse, {}, {}},
        "/etc/hostname", (local.path() / "h").string()));
    ASSERT_FALSE(down);
    EXPECT_EQ(down.message(), "IO error: " + said);
    EXPECT_TRUE(std::filesystem::is_empty(local.path()));
}

TEST_F(BigFolderTest, AReaderThatGoesAwayEndsTheListing) {
    make_folder();
    GoneSink gone;
    auto count = block(list_dir_pieces(handle_, folder(), gone));
    ASSERT_FALSE(count);
    EXPECT_EQ(count.message(), "Parse error: The listing's reader went away");
}

TEST_F(BigFolderTest, AFolderThatCannotBeListedFailsWithItsSentence) {
    CountingSink sink(1);
    auto missing = block(list_dir_pieces(handle_, scratch_ + "/none", sink));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "Path not found: " + scratch_ + "/none");
    sh("touch '" + scratch_ + "/file'");
    auto file = block(list_dir_pieces(handle_, scratch_ + "/file", sink));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.message(), "Parse error: Not a directory");
    EXPECT_EQ(sink.received, 0u);
}

}  // namespace
}  // namespace quorv::sftp::test
