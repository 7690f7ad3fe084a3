/*
 * Checks base64 in both directions without a connection: pieces of text decoded onto a buffer that
 * already holds bytes, and plain bytes encoded to one line. Each decoding case feeds its pieces in
 * order to one decoder, finishes it, then compares the buffer and the error sentence.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "sftp/download_decoder.hpp"
#include "sftp/upload_line.hpp"

namespace quorv::sftp {
namespace {

struct DecoderCase {
    std::vector<std::string_view> pieces;
    std::string_view bytes;    // what the write buffer holds at the end, after "kept:"
    std::string_view failure;  // the sentence of the failed download, or empty
};

TEST(DownloadDecoder, AppendsToTheWriteBufferAndNamesItsFaults) {
    // Offsets run on across pieces and count line feeds: after the five characters of "Zm9v\n",
    // the '-' in "Zm-v" is at 5 + 2 = 7.
    const DecoderCase cases[] = {
        {{"Zm9v", "YmFy\n"}, "kept:foobar", ""},
        {{"Zm", "9vY", "mE=\n"}, "kept:fooba", ""},
        {{"Zm9v\n", "Zm-v"},
         "kept:foo",
         "Base64 decode error: The base64 text has an invalid character '-' at offset 7."},
        {{"Zg==\n", "Zg==\n"},
         "kept:f",
         "Base64 decode error: The base64 text goes on at offset 5 after its padding."},
        {{"Zm9vY", "m\n"},
         "kept:foo",
         "Base64 decode error (tail): The base64 text ends inside a group of four characters, after 2 of "
         "them."},
    };
    for (const auto& c : cases) {
        DownloadDecoder decoder;
        std::string block = "kept:";
        Status st = ok_status();
        for (auto piece : c.pieces) {
            st = decoder.feed(piece, block);
            if (!st) break;
        }
        // Finishing after a failed feed would overwrite the error under test. A cut group shows
        // only here: "Zm9vYm" leaves "Ym", two of four.
        if (st) st = decoder.finish(block);
        // Compared for failures too, since groups decoded before the fault stay in the buffer.
        EXPECT_EQ(block, c.bytes) << c.pieces.front();
        if (c.failure.empty()) {
            EXPECT_TRUE(st) << st.message();
        } else {
            ASSERT_FALSE(st) << c.pieces.front();
            EXPECT_EQ(st.message(), c.failure);
            EXPECT_TRUE(st.error().is(Errc::io));
        }
    }
}

TEST(UploadLine, IsTheBase64TextAndALineFeed) {
    // Empty input still gives its line feed.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "\n"}, {"f", "Zg==\n"}, {"fo", "Zm8=\n"}, {"foobar", "Zm9vYmFy\n"}};
    for (const auto& [plain, line] : cases) {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
        EXPECT_EQ(upload_line(bytes), line);
    }
}

}  // namespace
}  // namespace quorv::sftp
