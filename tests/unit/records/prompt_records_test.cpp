// Reading the unlock prompt texts and the drag-out file records, in object and array form.
#include <gtest/gtest.h>

#include <vector>

#include "records/prompt_records.hpp"
#include "records/records.hpp"

namespace quorv::records {
namespace {

// The reader's message without its position, or "<read>".
template <class T>
std::string reason(std::string_view text) {
    // Accepted text gives "<read>", so a row that expected a refusal fails with a clear mismatch.
    auto r = from_json<T>(text);
    if (r.ok()) return "<read>";
    const auto& message = r.message();
    // A message without a position is returned whole, since find then gives npos and substr keeps
    // everything.
    return message.substr(0, message.find(" at line "));
}

// In object form the subtitle may be missing or null, with the same result, and unknown keys are
// ignored. In array form the values stand in the order title, subtitle, cancel, and a null holds
// the subtitle's place.
TEST(PromptText, ReadsTitleOptionalSubtitleAndCancel) {
    const struct {
        const char* text;
        std::optional<PromptText> read;
    } cases[] = {
        {R"({"title":"Unlock","cancel":"Cancel"})", PromptText{"Unlock", std::nullopt, "Cancel"}},
        {R"({"title":"Unlock","subtitle":null,"cancel":"Cancel"})",
         PromptText{"Unlock", std::nullopt, "Cancel"}},
        {R"({"title":"Unlock","subtitle":"Vault","cancel":"No","extra":1})",
         PromptText{"Unlock", "Vault", "No"}},
        {R"(["Unlock",null,"Cancel"])", PromptText{"Unlock", std::nullopt, "Cancel"}},
        {R"(["Unlock","Vault","Cancel"])", PromptText{"Unlock", "Vault", "Cancel"}},
    };
    for (const auto& c : cases) {
        auto r = from_json<PromptText>(c.text);
        // Must stop the test on a refusal, because the next line reads the value.
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.message();
        EXPECT_EQ(*r, *c.read) << c.text;
    }
}

// Missing fields are reported in the record's order: `{"subtitle":"s"}` lacks both title and
// cancel, and title is named. Keys are case-sensitive, so `Title` is just an unknown key. An array
// must have all three elements; the optional subtitle cannot be left out, or "Cancel" would move
// into its place.
TEST(PromptText, RefusalsNameTheFirstFault) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {R"({"title":"Unlock"})", "missing field `cancel`"},
        {R"({"subtitle":"s"})", "missing field `title`"},
        {R"({"title":"a","title":"b","cancel":"c"})", "duplicate field `title`"},
        {R"({"Title":"a","cancel":"c"})", "missing field `title`"},
        {R"({"title":1,"cancel":"c"})", "invalid type: integer `1`, expected a string"},
        {R"(["Unlock"])", "invalid length 1, expected struct PromptText with 3 elements"},
        {R"(["Unlock","Cancel"])", "invalid length 2, expected struct PromptText with 3 elements"},
        {R"("Unlock")", "invalid type: string \"Unlock\", expected struct PromptText"},
    };
    for (const auto& c : cases) EXPECT_EQ(reason<PromptText>(c.text), c.reason) << c.text;
}

// The size takes the full unsigned 64-bit range, and 18446744073709551615 is its largest value.
// Zero is a valid size, and `mtime` is skipped as an unknown key.
TEST(DragFile, ReadsObjectsAndArraysAndIgnoresUnknownKeys) {
    const struct {
        const char* text;
        DragFile read;
    } cases[] = {
        {R"({"name":"a.txt","path":"/srv/a.txt","size":0})", {"a.txt", "/srv/a.txt", 0}},
        {R"({"name":"a","path":"/a","size":18446744073709551615,"mtime":5})",
         {"a", "/a", 18446744073709551615ull}},
        {R"(["b.log","/var/b.log",10])", {"b.log", "/var/b.log", 10}},
    };
    for (const auto& c : cases) {
        auto r = from_json<DragFile>(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.message();
        EXPECT_EQ(*r, c.read) << c.text;
    }
    // An empty list is a valid answer with no files, not an error.
    auto files = from_json<std::vector<DragFile>>(R"([])");
    ASSERT_TRUE(files.ok());
    EXPECT_TRUE(files->empty());
}

// The size is not converted from other forms: `"10"` and `1.5` are the wrong type, while `-1` is
// an integer with a value out of range, so the wording differs. A repeated path is refused even
// though both values are valid.
TEST(DragFile, RefusalsNameTheFirstFault) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {R"({"size":1})", "missing field `name`"},
        {R"({"name":"a","size":1})", "missing field `path`"},
        {R"({"name":"a","path":"/a"})", "missing field `size`"},
        {R"({"name":"a","path":"/a","size":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"name":"a","path":"/a","size":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"name":"a","path":"/a","size":"10"})", "invalid type: string \"10\", expected u64"},
        {R"({"name":"a","path":"/a","path":"/b","size":1})", "duplicate field `path`"},
        {R"(["a","/a"])", "invalid length 2, expected struct DragFile with 3 elements"},
        {R"(7)", "invalid type: integer `7`, expected struct DragFile"},
    };
    for (const auto& c : cases) EXPECT_EQ(reason<DragFile>(c.text), c.reason) << c.text;
    // A single object is not taken for a list of one. The list check comes first, so the missing
    // path and size of this object are not mentioned.
    EXPECT_EQ(reason<std::vector<DragFile>>(R"({"name":"a"})"), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace quorv::records
