/*
 * Exercises the clipboard worker without a channel or a server: a test passes bridge messages
 * straight to handle and reads the commands the worker queued in reply. A clipboard in memory and
 * a temporary directory serve as the local side, so text and files can be checked where they land.
 * The work of a message is done when handle returns, and a receive moves on only as the test
 * answers each contents request. The worker remembers what it last announced or received, so the
 * order of the messages matters, and some tests empty the queue before the step they check.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "peers/process.hpp"
#include "rdp/clipboard_files.hpp"
#include "rdp/clipboard_worker.hpp"

namespace quorv::rdp {
namespace {

namespace fs = std::filesystem;

// The worker is built from the three members above it, so it has to stay last. It is then also
// destroyed first, while the directory object still exists.
struct WorkerRig {
    testpeers::TempDir dir{"quorv-clip-worker"};
    std::shared_ptr<platform::LocalClipboard> clipboard = platform::make_memory_clipboard();
    std::shared_ptr<ClipboardQueue> queue = std::make_shared<ClipboardQueue>();
    ClipboardWorker worker{"s1", dir.path() / "session", clipboard, queue};

    // Empties the queue, so a second call returns only what was sent in between.
    std::vector<ClipboardCommand> sent() {
        std::vector<ClipboardCommand> out;
        while (auto c = queue->take()) out.push_back(std::move(*c));
        return out;
    }
    // Expects exactly one queued command, of type T, and takes it. On a mismatch it records a
    // failure and returns a default T, so the test goes on to its next check instead of ending in
    // an exception from std::get.
    template <class T>
    T one() {
        auto all = sent();
        EXPECT_EQ(all.size(), 1U);
        if (all.size() != 1 || !std::holds_alternative<T>(all[0])) {
            ADD_FAILURE() << "unexpected command";
            return T{};
        }
        return std::get<T>(all[0]);
    }
    // Writes below dir/local, apart from the session folder the worker receives into. The unnamed
    // stream is closed at the end of its statement, so the content is in the file before the path
    // is returned.
    fs::path file(const std::string& rel, const std::string& content) {
        fs::path p = dir.path() / "local" / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
};

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// shows that the file exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ClipboardWorker, TextIsAnnouncedOnceUntilItChanges) {
    WorkerRig rig;
    ASSERT_TRUE(rig.clipboard->write_text("hello"));
    rig.worker.handle(bridge::Ready{});
    EXPECT_EQ(rig.one<clipboard::AnnounceFormats>().formats,
              (std::vector<ClipboardFormat>{{kFormatUnicodeText, std::nullopt}}));
    rig.worker.handle(bridge::AnnounceLocal{false});
    EXPECT_TRUE(rig.sent().empty());
    // The flag forces an announcement. With false the worker compares with what it announced last
    // and stays silent; with true it sends the same list again.
    rig.worker.handle(bridge::AnnounceLocal{true});
    EXPECT_EQ(rig.one<clipboard::AnnounceFormats>().formats.size(), 1U);
    // Empty text counts as nothing to offer. The change is still announced, as a list without
    // formats, so the server does not go on offering "hello".
    ASSERT_TRUE(rig.clipboard->write_text(""));
    rig.worker.handle(bridge::AnnounceLocal{false});
    EXPECT_TRUE(rig.one<clipboard::AnnounceFormats>().formats.empty());
}

TEST(ClipboardWorker, ServerTextLandsLocallyAndIsNotSentBack) {
    WorkerRig rig;
    rig.worker.handle(bridge::Ready{});
    (void)rig.sent();
    // Both formats stand for text, but there is one request, for the Unicode one, although it
    // comes second in the list.
    rig.worker.handle(bridge::RemoteFormats{{{1, std::nullopt}, {kFormatUnicodeText, std::nullopt}}});
    EXPECT_EQ(rig.one<clipboard::RequestPaste>().format_id, kFormatUnicodeText);
    auto data = utf16le_from_utf8("from the server ✓");
    // Adds the two-byte NUL that ends text on the wire. It must not turn up in the local text.
    data.insert(data.end(), {0, 0});
    rig.worker.handle(bridge::RemoteData{FormatDataResponse{data, false}});
    EXPECT_EQ(*rig.clipboard->read_text(), "from the server ✓");
    // The local clipboard has changed, yet the sync stays silent because received text counts as
    // already announced. Otherwise the server would be offered its own text and the two sides
    // could pass it back and forth.
    rig.worker.handle(bridge::AnnounceLocal{false});
    EXPECT_TRUE(rig.sent().empty());
    // A response nobody asked for (no pending paste) is ignored.
    rig.worker.handle(bridge::RemoteData{FormatDataResponse{utf16le_from_utf8("x"), false}});
    EXPECT_EQ(*rig.clipboard->read_text(), "from the server ✓");
}

TEST(ClipboardWorker, DataRequestsAnswerTextOrAnError) {
    WorkerRig rig;
    ASSERT_TRUE(rig.clipboard->write_text("ab"));
    rig.worker.handle(bridge::DataRequested{kFormatUnicodeText});
    // Two bytes for each of the two characters and two for the closing NUL, six in all.
    EXPECT_EQ(rig.one<clipboard::SendFormatData>().response,
              (FormatDataResponse{{'a', 0, 'b', 0, 0, 0}, false}));
    rig.worker.handle(bridge::DataRequested{1});
    // A format the worker cannot supply still gets a reply, marked as an error, so the server's
    // request does not stay open.
    EXPECT_TRUE(rig.one<clipboard::SendFormatData>().response.error);
}

TEST(ClipboardWorker, FilesAreOfferedOnlyWhenReadyFoldersFirstChildrenSorted) {
    WorkerRig rig;
    rig.file("top/b.txt", "bb");
    rig.file("top/a/x", "x");
    fs::create_directories(rig.dir.path() / "local" / "top" / "empty");
    const fs::path single = rig.file("one.bin", "12345");
    ASSERT_TRUE(rig.clipboard->write_files({rig.dir.path() / "local" / "top", single}));
    rig.worker.handle(bridge::AnnounceLocal{true});
    // Before Ready the files are held back and an empty list goes out in their place. Ready then
    // brings the real offer without a further sync.
    EXPECT_TRUE(rig.one<clipboard::AnnounceFormats>().formats.empty());
    rig.worker.handle(bridge::Ready{});
    const auto files = rig.one<clipboard::AnnounceFiles>().files;
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& f : files) names.emplace_back(f.relative_folder.value_or("-"), f.name);
    // A folder comes before its content, so a receiver can create it first. Children are sorted by
    // name, with a's content directly after a. The two top entries keep the clipboard's order:
    // sorted, one.bin would come before top.
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"-", "top"},
                                                                       {"top", "a"},
                                                                       {"top\\a", "x"},
                                                                       {"top", "b.txt"},
                                                                       {"top", "empty"},
                                                                       {"-", "one.bin"}}));
    EXPECT_EQ(files[0].attributes, kFileAttributeDirectory);
    EXPECT_EQ(files[5].attributes, kFileAttributeNormal);
    EXPECT_EQ(files[5].size, 5U);
    // Holds the local paths in the same order as the list that was sent, so the index in a
    // contents request finds its file here.
    ASSERT_EQ(rig.worker.offered().size(), 6U);
    EXPECT_EQ(rig.worker.offered()[5], single);
}

TEST(ClipboardWorker, FileContentsSizeRangesAndBadIndexes) {
    WorkerRig rig;
    const fs::path f = rig.file("f.bin", "0123456789");
    ASSERT_TRUE(rig.clipboard->write_files({f}));
    rig.worker.handle(bridge::Ready{});
    (void)rig.sent();
    auto ask = [&](FileContentsRequest r) {
        rig.worker.handle(bridge::FileContentsRequested{r});
        return rig.one<clipboard::SendFileContents>().response;
    };
    // A size is answered as eight bytes, low byte first: 10 and seven zeros.
    EXPECT_EQ(ask({7, 0, kFileContentsSize, 0, 8, {}}).data,
              (std::vector<std::uint8_t>{10, 0, 0, 0, 0, 0, 0, 0}));
    auto text = [](const FileContentsResponse& r) { return std::string(r.data.begin(), r.data.end()); };
    EXPECT_EQ(text(ask({1, 0, kFileContentsRange, 0, 4, {}})), "0123");
    EXPECT_EQ(text(ask({2, 0, kFileContentsRange, 4, 4, {}})), "4567");  // reads on
    EXPECT_EQ(text(ask({3, 0, kFileContentsRange, 1, 2, {}})), "12");    // seeks back
    // Of the 100 bytes asked for at offset 8, only the last two of ten exist, and a short answer
    // is no error. A start past the end, 50, gives no bytes and no error either.
    auto tail = ask({4, 0, kFileContentsRange, 8, 100, {}});
    EXPECT_FALSE(tail.error);
    EXPECT_EQ(text(tail), "89");
    auto beyond = ask({5, 0, kFileContentsRange, 50, 4, {}});
    EXPECT_FALSE(beyond.error);
    EXPECT_TRUE(beyond.data.empty());
    // Index 1 is one past the only file, 0xFFFFFFFF is the largest index there is, and lock 99 was
    // never taken. The failure still carries stream id 6, so the server can match it to its
    // request.
    for (FileContentsRequest bad : {FileContentsRequest{6, 1, kFileContentsRange, 0, 4, {}},
                                    FileContentsRequest{6, 0xFFFFFFFF, kFileContentsSize, 0, 8, {}},
                                    FileContentsRequest{6, 0, kFileContentsRange, 0, 4, 99U}}) {
        auto r = ask(bad);
        EXPECT_TRUE(r.error);
        EXPECT_EQ(r.stream_id, 6U);
    }
}

TEST(ClipboardWorker, ALockedListOutlivesANewOffer) {
    WorkerRig rig;
    const fs::path first = rig.file("first", "first");
    const fs::path second = rig.file("second", "second!");
    ASSERT_TRUE(rig.clipboard->write_files({first}));
    rig.worker.handle(bridge::Ready{});
    // Ties id 5 to the list offered at this moment, so it has to come before the clipboard
    // changes.
    rig.worker.handle(bridge::Locked{5});
    ASSERT_TRUE(rig.clipboard->write_files({second}));
    rig.worker.handle(bridge::AnnounceLocal{false});
    (void)rig.sent();
    rig.worker.handle(bridge::FileContentsRequested{{1, 0, kFileContentsSize, 0, 8, 5U}});
    // The sizes tell the lists apart: "first" has 5 bytes and "second!" has 7. Index 0 means the
    // old file under lock 5 and the new one without a lock.
    EXPECT_EQ(rig.one<clipboard::SendFileContents>().response.data[0], 5);
    rig.worker.handle(bridge::FileContentsRequested{{2, 0, kFileContentsSize, 0, 8, std::nullopt}});
    EXPECT_EQ(rig.one<clipboard::SendFileContents>().response.data[0], 7);
    rig.worker.handle(bridge::Unlocked{5});
    rig.worker.handle(bridge::FileContentsRequested{{3, 0, kFileContentsSize, 0, 8, 5U}});
    // Once unlocked, the old list is gone. A request that names it fails and does not fall back to
    // the current offer, whose index 0 is another file.
    EXPECT_TRUE(rig.one<clipboard::SendFileContents>().response.error);
}

TEST(ClipboardWorker, ServerFilesAreFetchedInChunksIntoABatchFolder) {
    WorkerRig rig;
    rig.worker.handle(bridge::RemoteFormats{
        {{kFormatUnicodeText, std::nullopt}, {0xC0AB, std::string("FileGroupDescriptorW")}}});
    EXPECT_EQ(rig.one<clipboard::RequestPaste>().format_id, 0xC0ABU);  // files win over text
    // Ten bytes more than one chunk, so this file takes two requests.
    const std::string big(1'048'576 + 10, 'q');
    rig.worker.handle(bridge::RemoteFiles{7U,
                                          {{"d", std::nullopt, kFileAttributeDirectory, {}, 0},
                                           {"empty", std::string("d"), kFileAttributeNormal, {}, 0},
                                           {"nosize", std::string("d"), std::nullopt, {}, std::nullopt},
                                           {"big", std::string("d"), kFileAttributeNormal, {}, big.size()},
                                           {"top.txt", std::nullopt, kFileAttributeNormal, {}, 3}}});
    auto first = rig.one<clipboard::RequestFileContents>().request;
    // The first request is for index 3, because entries 0 to 2 need no data: a folder, an empty
    // file and a file of unknown size, which is created empty. Indexes count every entry of the
    // server's list, folders included. The lock id 7 goes along, so the server reads from the list
    // it announced.
    EXPECT_EQ(first, (FileContentsRequest{1, 3, kFileContentsRange, 0, 1'048'576, 7U}));
    // A stale stream id is ignored.
    rig.worker.handle(bridge::RemoteFileContents{{99, {1, 2}, false}});
    EXPECT_TRUE(rig.sent().empty());
    rig.worker.handle(bridge::RemoteFileContents{{1, std::vector<std::uint8_t>(1'048'576, 'q'), false}});
    auto second = rig.one<clipboard::RequestFileContents>().request;
    // Asks for just the 10 bytes that are left, from where the first chunk ended, under a new
    // stream id.
    EXPECT_EQ(second, (FileContentsRequest{2, 3, kFileContentsRange, 1'048'576, 10, 7U}));
    rig.worker.handle(bridge::RemoteFileContents{{2, std::vector<std::uint8_t>(10, 'q'), false}});
    auto third = rig.one<clipboard::RequestFileContents>().request;
    EXPECT_EQ(third.index, 4U);
    EXPECT_EQ(third.requested, 3U);
    rig.worker.handle(bridge::RemoteFileContents{{3, {'a', 'b', 'c'}, false}});
    EXPECT_FALSE(rig.worker.receiving());
    // Each receive gets a numbered folder of its own inside the session folder, the first being 1.
    const fs::path batch = rig.dir.path() / "session" / "1";
    EXPECT_EQ(slurp(batch / "d" / "big"), big);
    EXPECT_EQ(slurp(batch / "top.txt"), "abc");
    EXPECT_TRUE(fs::exists(batch / "d" / "empty"));
    EXPECT_TRUE(fs::exists(batch / "d" / "nosize"));
    // Only the top entries are put on the clipboard. Pasting d brings its content along, and
    // listing the nested files as well would paste them twice.
    EXPECT_EQ(*rig.clipboard->read_files(), (std::vector<fs::path>{batch / "d", batch / "top.txt"}));
    // The received files are what was last announced: a sync sends nothing.
    rig.worker.handle(bridge::AnnounceLocal{false});
    EXPECT_TRUE(rig.sent().empty());
}

TEST(ClipboardWorker, StreamIdsWrapPastZero) {
    WorkerRig rig;
    rig.worker.set_next_stream(0xFFFFFFFF);
    rig.worker.handle(bridge::RemoteFiles{std::nullopt, {{"f", std::nullopt, {}, {}, 4}}});
    EXPECT_EQ(rig.one<clipboard::RequestFileContents>().request.stream_id, 0xFFFFFFFFU);
    // Two of four bytes is a short chunk but still progress, so the rest is asked for. That
    // request shows the id after 0xFFFFFFFF, which is 1 and not 0.
    rig.worker.handle(bridge::RemoteFileContents{{0xFFFFFFFF, {1, 2}, false}});
    EXPECT_EQ(rig.one<clipboard::RequestFileContents>().request.stream_id, 1U);
}

TEST(ClipboardWorker, TheTotalLimitIsTwoGibibytes) {
    // Two files of 2^30 bytes reach the limit exactly and are accepted; one byte more refuses the
    // whole list before a request goes out. The sizes are only announced, so nothing that large is
    // transferred.
    for (const std::uint64_t extra : {0ULL, 1ULL}) {
        WorkerRig rig;
        rig.worker.handle(bridge::RemoteFiles{
            std::nullopt,
            {{"a", std::nullopt, {}, {}, 1ULL << 30}, {"b", std::nullopt, {}, {}, (1ULL << 30) + extra}}});
        EXPECT_EQ(rig.sent().size(), extra == 0 ? 1U : 0U) << extra;
        EXPECT_EQ(rig.worker.receiving(), extra == 0);
        // A new server clipboard aborts the fetch and removes its batch folder.
        rig.worker.handle(bridge::RemoteFormats{{}});
        // These checks hold for the refused list too, so neither outcome leaves a batch folder
        // behind.
        EXPECT_FALSE(rig.worker.receiving());
        EXPECT_FALSE(fs::exists(rig.dir.path() / "session" / "1" / "a"));
        EXPECT_FALSE(fs::exists(rig.dir.path() / "session" / "1"));
    }
}

TEST(ClipboardWorker, NamesLeadingOutsideAreNeverWritten) {
    for (const auto& [folder, name] :
         std::vector<std::pair<std::optional<std::string>, std::string>>{{std::string(".."), "evil"},
                                                                         {std::nullopt, "../evil"},
                                                                         {std::string("x\\..\\.."), "evil"},
                                                                         {std::string("\\tmp"), "evil"},
                                                                         {std::string("C:"), "evil"}}) {
        WorkerRig rig;
        // The ordinary entry comes first, so the bad one is met with a file already listed ahead
        // of it. The whole batch is given up, not just that entry, and "ok" does not reach the
        // clipboard either.
        rig.worker.handle(
            bridge::RemoteFiles{std::nullopt, {{"ok", std::nullopt, {}, {}, 0}, {name, folder, {}, {}, 0}}});
        EXPECT_TRUE(rig.sent().empty());
        EXPECT_FALSE(rig.worker.receiving());
        EXPECT_FALSE(fs::exists(rig.dir.path() / "evil"));
        EXPECT_FALSE(fs::exists(rig.dir.path() / "session" / "evil"));
        EXPECT_FALSE(fs::exists(rig.dir.path() / "session" / "1"));  // the batch is removed
        EXPECT_FALSE(rig.clipboard->read_files());
    }
}

TEST(ClipboardWorker, AnErrorOrEmptyChunkAbortsTheFetch) {
    // An empty chunk without the error flag also ends the fetch. Four bytes are still due, and
    // taking it as progress would repeat the same request without end.
    for (bool error : {true, false}) {
        WorkerRig rig;
        rig.worker.handle(bridge::RemoteFiles{std::nullopt, {{"f", std::nullopt, {}, {}, 4}}});
        const auto id = rig.one<clipboard::RequestFileContents>().request.stream_id;
        rig.worker.handle(bridge::RemoteFileContents{{id, {}, error}});
        EXPECT_FALSE(rig.worker.receiving());
        EXPECT_FALSE(fs::exists(rig.dir.path() / "session" / "1"));
    }
}

TEST(ClipboardWorker, TheEndRemovesTheSessionFolder) {
    WorkerRig rig;
    // With size 0 the file is complete without any answer, so there is something on disk for
    // finish to remove.
    rig.worker.handle(bridge::RemoteFiles{std::nullopt, {{"f", std::nullopt, {}, {}, 0}}});
    EXPECT_TRUE(fs::exists(rig.dir.path() / "session" / "1" / "f"));
    // Removes the whole session folder, including files that were received completely.
    rig.worker.finish();
    EXPECT_FALSE(fs::exists(rig.dir.path() / "session"));
}

}  // namespace
}  // namespace quorv::rdp
