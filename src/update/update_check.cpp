/*
 * Decides whether a release feed announces a version newer than the running one, and where that
 * release can be fetched. check_for_update downloads the feed, refuses error statuses and
 * oversized bodies, and hands the text to build_update_info, which parses the JSON and compares
 * the two versions. Both versions go through parse_version first, so the ordering in
 * compare_versions works on numbers and checked identifiers rather than raw text. No state is kept
 * between calls, and to_json turns the result into the reply text.
 */
#include "update/update_check.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <charconv>
#include <vector>

#include "net/http_client.hpp"

namespace quorv::update {

namespace {

// Accepts decimal digits only, over the whole text, without a leading zero: "0" and "10" pass,
// while "", "01", "-1" and "1a" fail. A number too large for unsigned long long, such as
// 18446744073709551616, fails as well, so a version holding it is refused instead of wrapping
// round.
bool parse_number(std::string_view s, unsigned long long& out) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Checks a dot-separated list of ASCII letters, digits and hyphens. With the flag set, an
// all-digit identifier may not start with a zero: "rc.01" fails while "rc.0" and "rc.0a" pass.
// Pre-release parts are checked with the flag, build parts without it.
bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
    if (s.empty()) return false;
    std::size_t start = 0;
    // The bound includes s.size() so that a trailing dot yields one more, empty identifier: for
    // "rc." start becomes 3, the identifier is empty and the text is refused.
    while (start <= s.size()) {
        std::size_t dot = s.find('.', start);
        std::string_view id =
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (id.empty()) return false;
        bool all_digits = true;
        for (char c : id) {
            bool alnum =
                (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!alnum) return false;
            all_digits = all_digits && c >= '0' && c <= '9';
        }
        if (numeric_no_leading_zero && all_digits && id.size() > 1 && id[0] == '0') return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

// Keeps empty parts, so "1..2" gives three parts and "" gives one. parse_version relies on this:
// it counts the parts, and parse_number then refuses the empty ones.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = s.find('.', start);
        parts.push_back(
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// Compares part by part and stops at the first difference. Numbers compare by value, so "rc.2" is
// below "rc.10" although its text sorts after it; other parts compare by character. A part such as
// "007", which a build may hold, is refused by parse_number and so counts as text.
int compare_identifiers(std::string_view a, std::string_view b) {
    auto pa = split_dots(a), pb = split_dots(b);
    for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        unsigned long long na = 0, nb = 0;
        bool da = parse_number(pa[i], na), db = parse_number(pb[i], nb);
        if (da && db) {
            if (na != nb) return na < nb ? -1 : 1;
        } else if (da != db) {
            return da ? -1 : 1;  // numeric identifiers sort first
        } else if (int c = pa[i].compare(pb[i]); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    // When all shared parts are equal the longer list is higher: "alpha" is below "alpha.1".
    if (pa.size() == pb.size()) return 0;
    return pa.size() < pb.size() ? -1 : 1;
}

}  // namespace

// Gives the normal form, without surrounding blanks or a leading "v". Callers use it for display
// and for addresses that add their own "v".
std::string SemVer::text() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

std::optional<SemVer> parse_version(std::string_view text) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    SemVer v;
    // The build part has to be cut off before the hyphen is looked for, because it may hold
    // hyphens itself: in "1.2.3+a-b" there is no pre-release. After that the first hyphen starts
    // the pre-release, so "1.2.3-rc-1" has the pre-release "rc-1".
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(v.build, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (!valid_identifiers(v.pre, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto core = split_dots(text);
    if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
        !parse_number(core[2], v.patch)) {
        return std::nullopt;
    }
    return v;
}

int compare_versions(const SemVer& a, const SemVer& b) {
    for (auto [x, y] :
         {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;  // a pre-release is lower
    if (int c = a.pre.empty() ? 0 : compare_identifiers(a.pre, b.pre); c != 0) return c;
    // A version with a build part is above the same version without one, so 1.2.0+1 counts as an
    // update for 1.2.0.
    if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
    return a.build.empty() ? 0 : compare_identifiers(a.build, b.build);
}

// Gives none for an unreadable feed as well as for one that is not newer, so the caller cannot
// tell the two apart. Missing or null notes are allowed, but notes of another JSON type make the
// whole feed unreadable.
std::optional<UpdateInfo> build_update_info(std::string_view current, std::string_view feed_text,
                                            std::string_view arch, std::string_view releases_url) {
    boost::system::error_code ec;
    boost::json::value feed = boost::json::parse(feed_text, ec);
    if (ec || !feed.is_object()) return std::nullopt;
    const auto& obj = feed.get_object();
    const auto* version = obj.if_contains("version");
    if (!version || !version->is_string()) return std::nullopt;
    std::optional<std::string> notes;
    if (const auto* n = obj.if_contains("notes"); n && !n->is_null()) {
        if (!n->is_string()) return std::nullopt;
        notes = std::string(n->get_string());
    }
    auto offered = parse_version(version->get_string());
    auto running = parse_version(current);
    if (!offered || !running || compare_versions(*offered, *running) <= 0) return std::nullopt;

    std::string v = offered->text();
    // The two known architectures get a direct package address; any other value leaves the word
    // empty and leads to the release's page. With version 1.4.0, "aarch64" ends in
    // "/download/v1.4.0/Quorv_1.4.0_android_arm64.apk" and "x86_64" in "/tag/v1.4.0".
    std::string word = arch == "arm" ? "armv7" : arch == "aarch64" ? "arm64" : "";
    std::string url = word.empty() ? std::string(releases_url) + "/tag/v" + v
                                   : std::string(releases_url) + "/download/v" + v + "/Quorv_" + v +
                                         "_android_" + word + ".apk";
    return UpdateInfo{v, std::move(url), std::move(notes)};
}

Result<std::optional<UpdateInfo>> check_for_update(const UpdateCheckOptions& options) {
    // The scheme is checked before a client is built, so an address without it causes no network
    // traffic. The comparison is case-sensitive.
    if (!options.feed_url.starts_with("https://")) {
        return make_error("The configured updater endpoint must use a secure protocol like `https`.");
    }
    net::HttpClientOptions client_options;
    client_options.timeout = options.timeout;
    client_options.extra_ca_file = options.extra_ca_file;
    QUORV_TRY(auto client, net::HttpClient::build(std::move(client_options)));
    net::HttpRequest request;
    request.url = options.feed_url;
    request.body_limit = kMaxFeedBytes;
    QUORV_TRY(auto response, client.send(request));
    if (response.status >= 400 && response.status <= 599) {
        return make_error("The update feed " + options.feed_url + " answered with HTTP status " +
                          std::to_string(response.status) + ".");
    }
    // The length is compared before the body is parsed, since body_limit means a longer feed is
    // not held in full and its text would be cut off.
    if (response.body_length > kMaxFeedBytes)
        return make_error("The update feed " + options.feed_url + " is larger than " +
                          std::to_string(kMaxFeedBytes >> 20) + " MiB.");
    return build_update_info(options.current_version, response.body, kArchitecture, options.releases_url);
}

std::string to_json(const std::optional<UpdateInfo>& info) {
    if (!info) return "null";
    boost::json::object o;
    o["version"] = info->version;
    o["url"] = info->url;
    // The "notes" key is present even without notes, with a null value.
    o["notes"] = info->notes ? boost::json::value(*info->notes) : boost::json::value(nullptr);
    return boost::json::serialize(o);
}

}  // namespace quorv::update
