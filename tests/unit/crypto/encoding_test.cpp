/*
 * Pins down the text encodings: base64 for whole texts, base64 arriving in pieces, and
 * hexadecimal, with a comparison of byte strings at the end. The whole-text decoder takes no white
 * space, while the stream decoder skips it and carries its state and offset from one piece to the
 * next. Stream cases run through stream_outcome, which turns bytes or an error into one string, so
 * that accepted and refused texts share a table. Error sentences are compared word for word, so a
 * changed wording or offset fails here.
 */
#include <gtest/gtest.h>

#include "crypto/encoding.hpp"
#include "test_bytes.hpp"

namespace quorv::crypto {
namespace {

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    // The ordinary and the secret variants must agree in both directions, so every pair goes
    // through all four functions.
    for (const auto& [plain, text] : cases) {
        auto raw = test::bytes(plain);
        EXPECT_EQ(base64_encode(raw), text);
        EXPECT_EQ(base64_encode_secret(raw).view(), text);
        auto decoded = base64_decode(text);
        ASSERT_TRUE(decoded) << text << ": " << decoded.message();
        EXPECT_EQ(*decoded, raw) << text;
        auto secret = base64_decode_secret(text);
        ASSERT_TRUE(secret) << text;
        EXPECT_EQ(secret->view(), plain);
    }
}

TEST(Base64, AllByteValuesRoundTrip) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    // The lengths cover each remainder modulo 3: 33 needs no padding, 32 needs one \"=\", and 31
    // and 256 need two.
    for (std::size_t n : {31u, 32u, 33u, 256u}) {
        std::span<const std::uint8_t> part(all.data(), n);
        auto back = base64_decode(base64_encode(part));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, std::vector<std::uint8_t>(part.begin(), part.end()));
    }
    // The bits 111110 111111 1111(00) are the values 62, 63 and 60. The first two are the symbols
    // in which the standard alphabet differs from the URL one.
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xfb, 0xff}), "+/8=");
}

TEST(Base64, StrictDecodingRefusals) {
    // The length is checked before the characters: \"Zm9v\\nYg==\" is refused for its 9
    // characters, not for the line break, while \"Zm\\n9\" has 4 and gets as far as the break at
    // offset 2. In \"Zh==\" the h is 33, binary 100001, and its low four bits belong to no byte,
    // so they must be zero; g, which is 32, is the only spelling of that byte. With one \"=\" the
    // same holds for the low two bits of the third character.
    const std::pair<const char*, const char*> cases[] = {
        {"Zg", "The base64 text has 2 characters, which is not a multiple of 4."},
        {"Zg=", "The base64 text has 3 characters, which is not a multiple of 4."},
        {"Zm9vY", "The base64 text has 5 characters, which is not a multiple of 4."},
        {"Zm9 ", "The base64 text has an invalid character byte 0x20 at offset 3."},
        {"Zm9v\nYg==", "The base64 text has 9 characters, which is not a multiple of 4."},
        {"Zm\n9", "The base64 text has an invalid character byte 0x0a at offset 2."},
        {"Zm-v", "The base64 text has an invalid character '-' at offset 2."},
        {"Zm_v", "The base64 text has an invalid character '_' at offset 2."},
        {"Zm9v\xc3\xa9==", "The base64 text has an invalid character byte 0xc3 at offset 4."},
        {"Z=9v", "The base64 text has padding \"=\" at offset 1 before its end."},
        {"Zg==Zg==", "The base64 text has padding \"=\" at offset 2 before its end."},
        {"Z===", "The base64 text has padding \"=\" at offset 1 before its end."},
        {"====", "The base64 text has padding \"=\" at offset 0 before its end."},
        {"Zh==", "The base64 text is not canonical: the character at offset 1 has non-zero trailing bits."},
        {"Zm9=", "The base64 text is not canonical: the character at offset 2 has non-zero trailing bits."},
    };
    for (const auto& [text, message] : cases) {
        auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.message(), message) << text;
        EXPECT_FALSE(base64_decode_secret(text)) << text;
    }
}

TEST(Base64, AppendWritesAfterWhatIsThere) {
    // The long one is GNU base64's text without its line break.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"foob", "Zm9vYg=="},
        {"foobarba", "Zm9vYmFyYmE="},
        {"Lines of seventy-six characters, as GNU base64 wraps them, and a tail of two.",
         "TGluZXMgb2Ygc2V2ZW50eS1zaXggY2hhcmFjdGVycywgYXMgR05VIGJhc2U2NCB3cmFwcyB0aGVt"
         "LCBhbmQgYSB0YWlsIG9mIHR3by4="},
    };
    for (const auto& [plain, text] : cases) {
        auto raw = test::bytes(plain);
        // Text already in the string must survive, and its 6 characters must not shift the
        // grouping of the encoded bytes.
        std::string out = "line: ";
        base64_encode_append(raw, out);
        EXPECT_EQ(out, std::string("line: ") + text) << plain;
        EXPECT_EQ(base64_encode(raw), text) << plain;
        // The size is four characters for each started group of three bytes: 77 bytes make 26
        // groups and 104 characters.
        EXPECT_EQ(base64_encoded_size(raw.size()), std::string_view(text).size()) << plain;
    }
}

// What the stream decoder makes of a whole text: the bytes, or "error: " and its sentence.
std::string stream_outcome(std::string_view text, const std::vector<std::size_t>& cuts) {
    Base64StreamDecoder decoder;
    std::string bytes;
    std::size_t from = 0;
    auto feed = [&](std::string_view piece) -> std::string {
        // One byte more than the decoder may use, filled with a marker. If the last byte has
        // changed after the call, the decoder wrote beyond the bound it gave. No expected text
        // contains 0x7f, so a real output byte cannot pass for the marker.
        std::string room(decoder.max_output(piece.size()) + 1, '\x7f');
        auto written = decoder.feed(piece, reinterpret_cast<std::uint8_t*>(room.data()));
        if (!written) return "error: " + written.message();
        if (room.back() != '\x7f') return "wrote past max_output";
        bytes.append(room, 0, *written);
        return {};
    };
    // Cuts are offsets into the whole text and must ascend without passing its end, since each
    // piece runs from the previous cut to this one.
    for (std::size_t cut : cuts) {
        if (auto failed = feed(text.substr(from, cut - from)); !failed.empty()) return failed;
        from = cut;
    }
    // The rest after the last cut, or the whole text if there are no cuts. For an empty text this
    // still feeds one empty piece.
    if (auto failed = feed(text.substr(from)); !failed.empty()) return failed;
    // A feed cannot tell a cut-off group from one that goes on in the next piece, so only the end
    // of the input shows that characters are lacking.
    if (auto st = decoder.finish(); !st) return "error: " + st.message();
    return bytes;
}

TEST(Base64Stream, DecodesTheSameWhereverThePiecesEnd) {
    using namespace std::literals;
    // The views carry their length, which the case with a zero byte inside needs. Skipped white
    // space still counts in offsets: in \"Zm\\n9=\" the 9 is the third character of its group but
    // stands at offset 3. \"Zg==Zg==\" is refused at offset 4, where text follows complete
    // padding, while the whole-text decoder names the padding at offset 2.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"Zm9vYmFy", "foobar"},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9vYg==\n", "foob"},
        // What GNU base64 prints: 76 characters a line, the last line short and padded.
        {"TGluZXMgb2Ygc2V2ZW50eS1zaXggY2hhcmFjdGVycywgYXMgR05VIGJhc2U2NCB3cmFwcyB0aGVt\n"
         "LCBhbmQgYSB0YWlsIG9mIHR3by4=\n",
         "Lines of seventy-six characters, as GNU base64 wraps them, and a tail of two."},
        // Line breaks of another host, and white space inside groups and between the padding.
        {"Zm9v\r\nYmFy\r\n", "foobar"},
        {" Zm\t9v Y\ng\n=\r\n= \n\n", "foob"},
        {"Zm9v\nYmE=", "fooba"},
        // Refusals, each with the offset in the whole text.
        {"Zm-v", "error: The base64 text has an invalid character '-' at offset 2."},
        {"Zm9v\nZm_v", "error: The base64 text has an invalid character '_' at offset 7."},
        {"Zm9v\nZ\xc3\xa9v", "error: The base64 text has an invalid character byte 0xc3 at offset 6."},
        {"Zm9v\x00Zm9v"sv, "error: The base64 text has an invalid character byte 0x00 at offset 4."},
        {"====", "error: The base64 text has padding \"=\" at offset 0 before its end."},
        {"Z=9v", "error: The base64 text has padding \"=\" at offset 1 before its end."},
        {"Zm9v\nZ===", "error: The base64 text has padding \"=\" at offset 6 before its end."},
        {"Zg=a", "error: The base64 text has padding \"=\" at offset 2 before its end."},
        {"Zg=\n\nZ=", "error: The base64 text has padding \"=\" at offset 2 before its end."},
        {"Zg==Zg==", "error: The base64 text goes on at offset 4 after its padding."},
        {"Zm8=\n\nZm9v\n", "error: The base64 text goes on at offset 6 after its padding."},
        {"Zh==",
         "error: The base64 text is not canonical: the character at offset 1 has non-zero trailing bits."},
        {"Zm\n9=",
         "error: The base64 text is not canonical: the character at offset 3 has non-zero trailing bits."},
        // A text cut short.
        {"Zm9vY", "error: The base64 text ends inside a group of four characters, after 1 of them."},
        {"Zm9vYm\n", "error: The base64 text ends inside a group of four characters, after 2 of them."},
        {"Zm9vYg=", "error: The base64 text ends inside a group of four characters, after 3 of them."},
    };
    for (const auto& [text, expected] : cases) {
        const std::string shown = std::string(text);
        EXPECT_EQ(stream_outcome(text, {}), expected) << shown;
        std::vector<std::size_t> every;
        // Tries each split into two non-empty pieces, so a boundary falls inside every group,
        // between the padding signs and next to each line break. The collected cuts then feed the
        // text one character at a time, where all state has to outlive the call.
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            EXPECT_EQ(stream_outcome(text, {cut}), expected) << shown << " cut at " << cut;
            every.push_back(cut);
        }
        EXPECT_EQ(stream_outcome(text, every), expected) << shown << " one character at a time";
    }
}

TEST(Base64Stream, RefusesEveryPieceAfterAnError) {
    Base64StreamDecoder decoder;
    std::uint8_t room[16];
    EXPECT_FALSE(decoder.feed("Zm-v", room));
    // This piece is a valid group by itself, so the refusal can only come from the remembered
    // error. Finishing must fail too, or a caller that looks only at the end would accept a broken
    // text.
    auto next = decoder.feed("Zm9v", room);
    ASSERT_FALSE(next);
    EXPECT_EQ(next.message(), "The base64 text was already refused.");
    EXPECT_FALSE(decoder.finish());
}

TEST(Hex, EncodesLowerCaseAndDecodesStrictly) {
    std::vector<std::uint8_t> b{0x00, 0x0f, 0xab, 0xff};
    EXPECT_EQ(hex_encode(b), "000fabff");
    // Digits of either case are read, though only lower case is written.
    EXPECT_EQ(*hex_decode("000FABff"), b);
    EXPECT_EQ(hex_decode("abc").message(), "The hexadecimal text has an odd number of digits (3).");
    EXPECT_EQ(hex_decode("0g").message(), "The hexadecimal text has an invalid character 'g' at offset 1.");
}

TEST(ConstantTimeEqual, ComparesLengthAndContent) {
    auto a = test::bytes("same bytes");
    EXPECT_TRUE(constant_time_equal(a, test::bytes("same bytes")));
    EXPECT_FALSE(constant_time_equal(a, test::bytes("same bytez")));
    // A shorter text that matches as far as it goes is still unequal, while two empty inputs are
    // equal.
    EXPECT_FALSE(constant_time_equal(a, test::bytes("same byte")));
    EXPECT_TRUE(constant_time_equal({}, {}));
}

}  // namespace
}  // namespace quorv::crypto
