/*
 * Checks lookup and decompression of Brotli-compressed files held in a table, first on a small
 * fixture and then on the table embedded in the program. The fixture compresses its files and owns
 * the bytes that its entries refer to, so it has to outlive the `AssetTable` made from it.
 * Separate tables of cases cover content types and the reading of an Accept-Encoding header.
 */
#include "shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace quorv::shell {
namespace {

// A small table built the way the build step builds the real one.
class Table {
  public:
    explicit Table(std::vector<std::pair<std::string, std::string>> files) {
        // Pairs sort by path first, which gives the ascending order that the embedded table is
        // also held to.
        std::sort(files.begin(), files.end());
        for (auto& [path, content] : files) {
            std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 64);
            // Goes in as the buffer's capacity and comes back as the number of bytes written,
            // hence the `resize` below; without it the blob would end in unused bytes.
            std::size_t size = out.size();
            EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                              reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                              out.data()));
            out.resize(size);
            paths_.push_back(path);
            blobs_.push_back(std::move(out));
            // The last field is the size before compression, which a decompressed entry must
            // reproduce.
            entries_.push_back(
                AssetEntry{paths_.back(), content_type_for(paths_.back()), blobs_.back(), content.size()});
        }
    }
    AssetTable table() const { return AssetTable(entries_); }

  private:
    // A deque doesn't move its elements when it grows at the end, so what earlier entries refer to
    // stays in place. A vector of strings could move short ones, whose text lives inside the
    // string object.
    std::deque<std::string> paths_;
    std::deque<std::vector<std::uint8_t>> blobs_;
    std::vector<AssetEntry> entries_;
};

// The returned object is built directly in the caller's variable. A copy would carry entries that
// still refer to the blobs of the object it was copied from.
Table sample() {
    return Table({{"/index.html", "<html>page</html>"},
                  {"/fonts/Inter-Variable.woff2", "font bytes"},
                  {"/docs.html", "docs page"},
                  {"/guide/index.html", "guide page"},
                  {"/_app/immutable/entry/app.BA0o-t3m.js", "console.log(1)"}});
}

// Folds success and failure into one string, so that a single comparison covers both.
std::string served(const AssetTable& table, std::string_view target) {
    auto entry = table.resolve(target);
    if (!entry) return "error: " + entry.message();
    return std::string((*entry)->path);
}

TEST(AssetTable, RequestLookupWithFallbacks) {
    auto fixture = sample();
    auto table = fixture.table();
    // The query and fragment are cut off and percent escapes decoded before the lookup. A path
    // without a file of its own may match with `.html` added (`/docs`) or as a folder with an
    // index page (`/guide`). Anything else, such as `/settings/deep/path`, gets the root page, so
    // that the page can handle the route itself.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/?editor=true", "/index.html"},
        {"/index.html", "/index.html"},
        {"/settings", "/index.html"},
        {"/settings/deep/path?x=1#y", "/index.html"},
        {"/fonts/Inter-Variable.woff2", "/fonts/Inter-Variable.woff2"},
        {"/docs", "/docs.html"},
        {"/guide", "/guide/index.html"},
        {"/_app/immutable/entry/app.BA0o-t3m.js?v=2", "/_app/immutable/entry/app.BA0o-t3m.js"},
        {"/fonts/Inter%2DVariable.woff2", "/fonts/Inter-Variable.woff2"},
    };
    for (const auto& [target, expected] : cases) EXPECT_EQ(served(table, target), expected) << target;
}

TEST(AssetTable, MissingPathWithoutIndexFails) {
    Table fixture(std::vector<std::pair<std::string, std::string>>{{"/a.js", "x"}});
    auto table = fixture.table();
    // With no `/index.html` in the table the last fallback has nothing to give, so the error
    // surfaces. Its message names the path without the leading slash.
    EXPECT_EQ(served(table, "/b.js"), "error: asset not found: b.js");
    EXPECT_EQ(table.find("a.js"), nullptr) << "keys carry the leading slash";
}

TEST(AssetTable, GetDecompressesTheStoredBytes) {
    auto fixture = sample();
    auto table = fixture.table();
    EXPECT_EQ(table.get("/guide/index.html").value(), "guide page");
    EXPECT_FALSE(table.get("/nope"));
}

TEST(AssetTable, DamagedEntryIsReportedNotServed) {
    const std::uint8_t junk[] = {1, 2, 3, 4};
    // Four junk bytes with a claimed size of 10: decompression must return an error naming the
    // file, not partial content.
    AssetEntry entry{"/x.js", "text/javascript", junk, 10};
    auto bytes = decompress(entry);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.message(), "The embedded file /x.js is damaged.");
}

TEST(EmbeddedAssets, AreSortedHaveAnIndexPageAndAllDecompress) {
    AssetTable table(embedded_assets());
    ASSERT_FALSE(table.entries().empty());
    ASSERT_NE(table.find("/index.html"), nullptr);
    EXPECT_NE(table.get("/index.html").value().find("html"), std::string::npos);
    for (std::size_t i = 0; i < table.entries().size(); ++i) {
        const auto& e = table.entries()[i];
        if (i > 0) {
            // Strictly less, so a duplicate path fails as well as a wrong order.
            EXPECT_LT(table.entries()[i - 1].path, e.path);
        }
        EXPECT_TRUE(e.path.starts_with("/")) << e.path;
        auto bytes = decompress(e);
        ASSERT_TRUE(bytes) << e.path;
        EXPECT_EQ(bytes->size(), e.size);
        EXPECT_EQ(e.content_type, content_type_for(e.path));
    }
}

TEST(ContentTypes, ByExtension) {
    EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type_for("/a/b.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(content_type_for("/x.css"), "text/css; charset=utf-8");
    EXPECT_EQ(content_type_for("/_app/version.json"), "application/json");
    EXPECT_EQ(content_type_for("/fonts/Inter-Variable.woff2"), "font/woff2");
    EXPECT_EQ(content_type_for("/sounds/notification.wav"), "audio/wav");
    EXPECT_EQ(content_type_for("/favicon.png"), "image/png");
    // The dot in a folder name must not be taken for an extension; only the last path segment
    // counts.
    EXPECT_EQ(content_type_for("/weird.d/noext"), "application/octet-stream");
}

TEST(AcceptEncoding, BrotliOnlyWhenAdmitted) {
    // In HTTP a weight of zero means the coding is refused, however many decimals it is written
    // with. The coding's name is `br`, so `brotli` doesn't match, and an empty header admits
    // nothing.
    const std::pair<std::string_view, bool> cases[] = {
        {"gzip, deflate, br", true}, {"br", true},
        {"br;q=0.5", true},          {" br ; q=1 ", true},
        {"gzip, deflate", false},    {"", false},
        {"br;q=0", false},           {"br;q=0.000", false},
        {"brotli", false},           {"gzip, br;q=0", false},
    };
    for (const auto& [header, expected] : cases) EXPECT_EQ(accepts_brotli(header), expected) << header;
}

}  // namespace
}  // namespace quorv::shell
