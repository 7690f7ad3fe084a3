/*
 * Takes a stored Helm release from raw bytes to a typed record and then to display texts.
 * decode_helm_release undoes the Base64, inflates the result when it starts like gzip, and parses
 * the JSON. read_raw_release then picks out the known fields through fields() and the strict
 * readers, stopping at the first failure. helm_release_row and helm_values_text work on the record
 * read that way. No state is kept between calls, and every failure before those last two comes
 * back as an invalid_argument error.
 */
#include "k8s/helm_release.hpp"

#include <zlib.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <array>
#include <limits>

#include "k8s/manifest_document.hpp"
#include "k8s/manifest_tree.hpp"
#include "k8s/manifest_yaml.hpp"

namespace quorv::k8s {

namespace json = boost::json;

namespace {

// Used while the bytes are still being decoded; unreadable() below is for JSON that parsed but has
// the wrong shape or types.
Error not_release(const std::string& cause) {
    return make_error(Errc::invalid_argument, "Not a Helm release: " + cause);
}

Error unreadable(const std::string& what) {
    return make_error(Errc::invalid_argument, "The Helm release record is unreadable: " + what);
}

// Gives -1 for anything outside the alphabet, '=' included, so padding has to be handled before
// this is called.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// A gzip stream (members one after another) inflated whole, at most kMaxHelmInflated bytes.
Result<std::string> gunzip(std::string_view bytes) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib accept only the gzip format, whose header and
    // checksum it then verifies.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return not_release("zlib could not start");
    std::string out;
    std::array<char, 65536> buffer{};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    int rc = Z_OK;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer.data(), buffer.size() - z.avail_out);
        // Tested after each append, so the output passes the limit by at most one 64 KiB buffer
        // before it stops. The total runs across all members, and exactly 64 MiB is still
        // accepted.
        if (out.size() > kMaxHelmInflated) {
            inflateEnd(&z);
            return not_release("it inflates past 64 MiB");
        }
        // The end of a member is the end of the text only when no input is left. Otherwise the
        // state is reset for the next member and `out` keeps growing; trailing bytes that are no
        // gzip header then fail in inflate.
        if (rc == Z_STREAM_END) {
            if (z.avail_in == 0) break;
            if (inflateReset(&z) != Z_OK) break;
            continue;
        }
        // With the input used up inside a member, inflate makes no progress and returns
        // Z_BUF_ERROR with the buffer still empty. That ends the loop, and as zlib sets no message
        // for it, the "cut short" text is used.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0)) break;
    }
    const std::string message = z.msg != nullptr ? z.msg : "the gzip stream is cut short";
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return not_release(message);
    return out;
}

// Strict readers: absent keeps the default; a wrong type is a failure.
Status read_text(const json::value* value, std::string& into, std::string_view what) {
    // Only a missing field is skipped. A JSON null that is present arrives as a non-null pointer
    // and fails the string test below.
    if (value == nullptr) return ok_status();
    if (!value->is_string()) return unreadable(std::string(what) + " is not a text");
    into = std::string(value->get_string());
    return ok_status();
}

// Integers are checked against the 32-bit range before the cast, so 2147483648 fails instead of
// wrapping. A number written as 3.0 is a double and fails too.
Status read_version(const json::value* value, std::int32_t& into) {
    if (value == nullptr) return ok_status();
    constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kHigh = std::numeric_limits<std::int32_t>::max();
    if (value->is_int64() && value->get_int64() >= kLow && value->get_int64() <= kHigh) {
        into = static_cast<std::int32_t>(value->get_int64());
        return ok_status();
    }
    // Boost.JSON parses an integer as int64 whenever it fits, so this branch matters for values
    // built in code as unsigned.
    if (value->is_uint64() && value->get_uint64() <= static_cast<std::uint64_t>(kHigh)) {
        into = static_cast<std::int32_t>(value->get_uint64());
        return ok_status();
    }
    return unreadable("version is not a 32-bit integer");
}

// Takes any JSON type unchanged, but folds null into absent, so a filled optional never holds
// null.
void read_any(const json::value* value, std::optional<json::value>& into) {
    if (value != nullptr && !value->is_null()) into = *value;
}

// The fields of a record given as an object (by key) or an array (in order); null for the
// missing ones. A record of another shape, or an array longer than the fields, is unreadable.
Result<std::vector<const json::value*>> fields(const json::value* value,
                                               std::initializer_list<std::string_view> keys,
                                               std::string_view what) {
    // The pointers lead into `value`, which must outlive the returned vector. Its size is always
    // the number of keys, so callers may index any position without a check.
    std::vector<const json::value*> out(keys.size(), nullptr);
    if (value == nullptr || value->is_null()) return out;
    if (const json::object* object = value->if_object()) {
        std::size_t i = 0;
        // Keys outside the list are ignored here, whereas surplus array entries are refused below
        // because they have no name to tell them apart.
        for (const std::string_view key : keys) out[i++] = object->if_contains(key);
        return out;
    }
    if (const json::array* array = value->if_array()) {
        if (array->size() > keys.size()) return unreadable(std::string(what) + " has too many fields");
        for (std::size_t i = 0; i < array->size(); ++i) out[i] = &(*array)[i];
        return out;
    }
    return unreadable(std::string(what) + " is neither an object nor an array");
}

}  // namespace

// Works on groups of four characters, each giving 24 bits and so up to three bytes. An empty text
// passes and gives an empty string.
Result<std::string> decode_base64_strict(std::string_view text) {
    if (text.size() % 4 != 0) return not_release("the Base64 text's length is not a multiple of 4");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::array<int, 4> v{};
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' counts as padding only in the last two places of the last group. Once one is
            // seen, any other character is refused, so "TQ=a" fails.
            if (c == '=' && last && k >= 2) {
                ++padding;
                v[k] = 0;
                continue;
            }
            if (padding != 0 || (v[k] = base64_value(c)) < 0)
                return not_release("the Base64 text holds a stray character");
        }
        const std::uint32_t bits = (static_cast<std::uint32_t>(v[0]) << 18) |
                                   (static_cast<std::uint32_t>(v[1]) << 12) |
                                   (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        // Padding leaves low bits that belong to no byte, and they must be zero so that each byte
        // string has one spelling. "TWE=" gives 19, 22, 4 and decodes to "Ma"; "TWF=" gives 5 in
        // third place, 5 & 3 is 1, and it is refused.
        if ((padding == 1 && (v[2] & 0x3) != 0) || (padding == 2 && (v[1] & 0xF) != 0))
            return not_release("the Base64 text is not canonical");
        out.push_back(static_cast<char>(bits >> 16));
        if (padding < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
        if (padding < 1) out.push_back(static_cast<char>(bits & 0xFF));
    }
    return out;
}

// White space is trimmed at the ends only, as the decoder refuses it anywhere; a line break inside
// the text still fails.
Result<json::value> decode_helm_release(std::string_view bytes) {
    while (!bytes.empty() && ascii_space(bytes.front())) bytes.remove_prefix(1);
    while (!bytes.empty() && ascii_space(bytes.back())) bytes.remove_suffix(1);
    QUORV_TRY(std::string decoded, decode_base64_strict(bytes));
    // These two bytes open every gzip stream and cannot begin a JSON text, so anything else goes
    // to the parser as it is.
    if (decoded.size() >= 2 && static_cast<unsigned char>(decoded[0]) == 0x1F &&
        static_cast<unsigned char>(decoded[1]) == 0x8B) {
        QUORV_TRY(decoded, gunzip(decoded));
    }
    boost::system::error_code ec;
    json::parse_options options;
    options.max_depth = kMaxManifestDepth;
    json::value value = json::parse(decoded, ec, {}, options);
    // Malformed JSON, nesting beyond kMaxManifestDepth and an empty input all end here, since this
    // overload reports through `ec`.
    if (ec) return not_release("its JSON could not be read: " + ec.message());
    return value;
}

Result<RawRelease> read_raw_release(const json::value& value) {
    // fields() takes null as "nothing given", so without this test a top-level null would pass as
    // a record of defaults.
    if (!value.is_object() && !value.is_array()) return unreadable("it is neither an object nor an array");
    RawRelease r;
    // The order of this list fixes both the array form and the indexes used below. ["web", "prod",
    // 3] gives name "web", namespace "prod" and version 3, with the rest left at their defaults.
    QUORV_TRY(auto top,
              fields(&value, {"name", "namespace", "version", "info", "chart", "config", "manifest"},
                     "the release"));
    QUORV_CHECK(read_text(top[0], r.name, "name"));
    QUORV_CHECK(read_text(top[1], r.ns, "namespace"));
    QUORV_CHECK(read_version(top[2], r.version));
    QUORV_TRY(auto info, fields(top[3], {"status", "last_deployed", "description", "notes"}, "info"));
    QUORV_CHECK(read_text(info[0], r.status, "info.status"));
    QUORV_CHECK(read_text(info[1], r.last_deployed, "info.last_deployed"));
    QUORV_CHECK(read_text(info[2], r.description, "info.description"));
    QUORV_CHECK(read_text(info[3], r.notes, "info.notes"));
    QUORV_TRY(auto chart, fields(top[4], {"metadata", "values"}, "chart"));
    // A missing chart makes chart[0] null, which fields() turns into three more nulls, so the
    // nested reads need no tests of their own.
    QUORV_TRY(auto meta, fields(chart[0], {"name", "version", "appVersion"}, "chart.metadata"));
    QUORV_CHECK(read_text(meta[0], r.chart_name, "chart.metadata.name"));
    QUORV_CHECK(read_text(meta[1], r.chart_version, "chart.metadata.version"));
    QUORV_CHECK(read_text(meta[2], r.app_version, "chart.metadata.appVersion"));
    read_any(chart[1], r.chart_values);
    read_any(top[5], r.config);
    QUORV_CHECK(read_text(top[6], r.manifest, "manifest"));
    return r;
}

// The members are set by position and most are strings, so a changed order in HelmRelease would
// still compile and mix up the columns.
HelmRelease helm_release_row(const RawRelease& r) {
    return HelmRelease{r.name,          r.ns,          r.version,       r.status,     r.chart_name,
                       r.chart_version, r.app_version, r.last_deployed, r.description};
}

// An empty array is not treated as empty and is written out. A value that parse_json_tree refuses
// gives the same empty text as no value.
std::string helm_values_text(const std::optional<json::value>& value) {
    if (!value || value->is_null()) return {};
    if (value->is_object() && value->as_object().empty()) return {};
    Result<ManifestNode> tree = parse_json_tree(json::serialize(*value));
    if (!tree) return {};
    sort_manifest_keys(*tree);
    return write_yaml(*tree);
}

}  // namespace quorv::k8s
