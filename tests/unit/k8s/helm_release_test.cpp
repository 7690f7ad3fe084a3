// Helm's release records: strict canonical Base64, gzip or plain JSON, the 64 MiB inflation cap,
// the array form and the strict types that make a record unreadable.
#include <gtest/gtest.h>

#include <zlib.h>

#include <boost/json/parse.hpp>

#include <string>
#include <vector>

#include "k8s/helm_release.hpp"

namespace quorv::k8s {
namespace {

namespace json = boost::json;

// Builds stored Helm records from readable JSON and checks each stage of reading them back. The
// gzip and base64 helpers make the stored form that decode_helm_release must undo into a JSON
// value. read_raw_release then turns such a value into typed fields, and helm_release_row and
// helm_values_text derive what is displayed from those.
std::string gzip(const std::string& text) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream, and its size lets the single Z_FINISH call below
    // write everything; a smaller buffer would cut the stream short.
    std::vector<char> out(deflateBound(&z, static_cast<uLong>(text.size())) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    const std::size_t made = z.total_out;
    deflateEnd(&z);
    return std::string(out.data(), made);
}

// Packs three bytes into 24 bits and emits four 6-bit digits. For "hi" the value is 0x686900, the
// digits are 26, 6 and 36, and the absent third byte becomes '=', which gives "aGk=".
std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

TEST(HelmRelease, Base64IsStrictAndCanonical) {
    EXPECT_EQ(*decode_base64_strict("aGk="), "hi");
    EXPECT_EQ(*decode_base64_strict(""), "");
    // "aGl=" has the right length and padding but is not canonical: its last digit is 37, whose
    // two low bits are left over and not zero.
    for (const char* bad : {"aGk", "aGl=", "aG==x===", "a=k=", "aGk=\n", "aG k", "a-k=", "====", "aGk=aGk="})
        EXPECT_FALSE(decode_base64_strict(bad).ok()) << bad;
    EXPECT_TRUE(decode_base64_strict("aGkhaGk=").ok());
}

TEST(HelmRelease, GzipOrPlainJsonWithinTheInflationCap) {
    const std::string record = R"({"name":"web","version":2})";
    // Blanks around the Base64 are accepted here although the strict decoder refuses them, and a
    // second gzip member may follow the first.
    for (const std::string& stored :
         {base64(gzip(record)), base64(record), " \t" + base64(gzip(record)) + "\r\n",
          base64(gzip(record) + gzip(""))}) {
        Result<json::value> value = decode_helm_release(stored);
        ASSERT_TRUE(value.ok()) << value.message();
        EXPECT_EQ(value->at("name"), "web");
    }
    const std::string bomb = base64(gzip(std::string(65 * 1024 * 1024, ' ')));
    EXPECT_EQ(decode_helm_release(bomb).message(), "Not a Helm release: it inflates past 64 MiB");
    EXPECT_TRUE(decode_helm_release(base64(gzip(record).substr(0, 12)))
                    .message()
                    .starts_with("Not a Helm release: "));
    EXPECT_TRUE(
        decode_helm_release(base64(record + " x")).message().starts_with("Not a Helm release: its JSON"));
    EXPECT_TRUE(
        decode_helm_release("eyJu\nYW1lIjoiYnJva2VuIn0=").message().starts_with("Not a Helm release: "));
}

TEST(HelmRelease, RecordsAreReadWithStrictTypesInEitherForm) {
    struct Case {
        std::string json;
        bool readable;
    };
    // In the array form missing trailing elements are fine but an eighth is refused. A whole
    // section may be null, yet a null status inside info may not. Of the versions, -2147483648 is
    // read and 3000000000, which exceeds a signed 32-bit integer, is refused.
    const std::vector<Case> cases = {
        {R"({})", true},
        {R"({"info":null,"chart":null,"config":null})", true},
        {R"(["a","b",1,["s","t","d","n"],[["c","1","2"],{"x":1}],{"y":2},"m"])", true},
        {R"(["a"])", true},
        {R"(["a","b",1,{},{},{},"m","surplus"])", false},
        {R"({"info":{"status":null}})", false},
        {R"({"name":1})", false},
        {R"({"version":2.5})", false},
        {R"({"version":3000000000})", false},
        {R"({"version":-2147483648})", true},
        {R"({"version":"1"})", false},
        {R"({"info":"deployed"})", false},
        {R"({"chart":{"metadata":{"appVersion":false}}})", false},
        {R"("text")", false},
    };
    for (const Case& c : cases) EXPECT_EQ(read_raw_release(json::parse(c.json)).ok(), c.readable) << c.json;
    Result<RawRelease> r =
        read_raw_release(json::parse(R"(["a","b",1,["s","t","d","n"],[["c","1","2"],{"x":1}],{"y":2},"m"])"));
    ASSERT_TRUE(r.ok());
    const HelmRelease row = helm_release_row(*r);
    // Each field is one character, so joining them shows at once if two positions of the array
    // were swapped.
    EXPECT_EQ(row.name + row.ns + row.status + row.updated + row.description + row.chart + row.chartVersion +
                  row.appVersion,
              "abstdc12");
    EXPECT_EQ(r->notes, "n");
    EXPECT_EQ(helm_values_text(r->config), "\"y\": 2\n");
    // An empty object gives no text at all, while an empty array is still written out.
    EXPECT_EQ(helm_values_text(json::parse("{}")), "");
    EXPECT_EQ(helm_values_text(json::parse("[]")), "[]\n");
    EXPECT_EQ(helm_values_text(std::nullopt), "");
}

}  // namespace
}  // namespace quorv::k8s
